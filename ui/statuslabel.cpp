#include "statuslabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>

namespace {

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
}

void StatusLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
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

void StatusLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          QPalette::WindowText);
}
