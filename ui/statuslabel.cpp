#include "statuslabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace {

// Runs kept shaped; a label sees a few hundred numbers while an author types.
constexpr qsizetype MaxShapedRuns = 512;

// Read by assistive technology as the static text it shows, as a label would be.
class StatusLabelAccessible : public QAccessibleWidget
{
public:
    explicit StatusLabelAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const StatusLabel *>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *StatusLabelAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("StatusLabel") && object && object->isWidgetType())
        return new StatusLabelAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

StatusLabel::StatusLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(StatusLabelAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layOut();
}

void StatusLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    const QRect area = contentsRect();
    const bool wasInRuns = m_textWidth <= area.width();
    const QList<Run> before = m_runs;
    m_text = text;
    layOut();
    // The runs before the first changed one stay as they are drawn.
    qsizetype same = 0;
    while (same < before.size() && same < m_runs.size() && before[same].text == m_runs[same].text)
        ++same;
    if (same == 0 || !wasInRuns || m_textWidth > area.width()) {
        update();
    } else {
        // From the leftmost glyph of a run that went or came to the right edge.
        qreal from = m_runs[same - 1].inkRight;
        for (qsizetype i = same; i < before.size(); ++i)
            from = qMin(from, before[i].inkLeft);
        for (qsizetype i = same; i < m_runs.size(); ++i)
            from = qMin(from, m_runs[i].inkLeft);
        const int left = area.left() + int(std::floor(from)) - 1;
        update(QRect(left, 0, width() - left, height()));
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void StatusLabel::setWidthSample(const QString &sample)
{
    m_widthSample = sample;
    updateGeometry();
}

QSize StatusLabel::sizeHint() const
{
    // Wide enough for a caret deep in a long book; the bar gives it the rest of its width.
    return {fontMetrics().horizontalAdvance(m_widthSample), fontMetrics().height()};
}

QSize StatusLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

const StatusLabel::Shaped &StatusLabel::shaped(const QString &run)
{
    auto found = m_shaped.find(run);
    if (found == m_shaped.end()) {
        Shaped shaped;
        shaped.text.setText(run);
        shaped.text.setTextFormat(Qt::PlainText);
        const QFontMetricsF metrics(font());
        shaped.advance = metrics.horizontalAdvance(run);
        const QRectF ink = metrics.boundingRect(run);
        shaped.inkLeft = qMin(qreal(0), ink.left());
        shaped.inkRight = qMax(shaped.advance, ink.right());
        found = m_shaped.insert(run, shaped);
    }
    return *found;
}

void StatusLabel::layOut()
{
    if (m_shaped.size() > MaxShapedRuns)
        m_shaped.clear();
    m_runs.clear();
    qreal x = 0;
    for (qsizetype start = 0; start < m_text.size();) {
        const bool digits = m_text[start].isDigit();
        qsizetype end = start + 1;
        while (end < m_text.size() && m_text[end].isDigit() == digits)
            ++end;
        const QString run = m_text.sliced(start, end - start);
        const Shaped &form = shaped(run);
        m_runs.append({run, x, x + form.inkLeft, x + form.inkRight});
        x += form.advance;
        start = end;
    }
    m_textWidth = x;
}

void StatusLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_shaped.clear();
        layOut();
        update();
    }
    QWidget::changeEvent(event);
}

void StatusLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    if (m_textWidth > area.width() || !isEnabled()) {
        // Too long to show whole, or greyed as the style greys text: drawn as one text.
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                              QPalette::WindowText);
        return;
    }
    // Placed as a one-line text aligned left and centred vertically in the contents.
    const QFontMetricsF metrics(font());
    const qreal top = area.top() + (area.height() - (metrics.ascent() + metrics.descent())) / 2;
    const QRect painted = event->rect();
    painter.setPen(palette().color(QPalette::WindowText));
    for (const Run &run : std::as_const(m_runs)) {
        if (area.left() + run.inkLeft > painted.right() + 1 || area.left() + run.inkRight < painted.left() - 1)
            continue;
        painter.drawStaticText(QPointF(area.left() + run.x, top), shaped(run.text).text);
    }
}
