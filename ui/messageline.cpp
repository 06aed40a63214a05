/*
 * Builds a bar of icon, wrapped text, optional offer button and close button, and sizes it to its
 * text. It starts hidden; showMessage fills and shows it, then has fitText set the least height,
 * which resizeEvent does again when the width changes. Closing only hides the bar, so the same
 * widgets serve the next message.
 */
#include "messageline.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

MessageLine::MessageLine(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("MessageLine1"));
    setFrameShape(QFrame::StyledPanel);
    // Needed for the Window colour set in showMessage to be painted; a child widget otherwise lets
    // its parent's background through.
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 3, 3);
    layout->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop);
    TextLabel = new QLabel(this);
    TextLabel->setObjectName(QStringLiteral("SessionNote"));
    // Wrapping makes the label's height depend on its width, which fitText relies on when it asks
    // for heightForWidth.
    TextLabel->setWordWrap(true);
    // Angle brackets in a message appear as typed instead of being read as markup.
    TextLabel->setTextFormat(Qt::PlainText);
    TextLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    OfferButton = new QPushButton(this);
    OfferButton->setVisible(false);
    CloseButton = new QToolButton(this);
    CloseButton->setText(QStringLiteral("×"));
    CloseButton->setAutoRaise(true);
    // A click here leaves the keyboard focus where it was.
    CloseButton->setFocusPolicy(Qt::NoFocus);
    CloseButton->setAccessibleName(QStringLiteral("Meldung schließen"));
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(TextLabel, 1);
    layout->addWidget(OfferButton, 0, Qt::AlignTop);
    layout->addWidget(CloseButton, 0, Qt::AlignTop);
    connect(CloseButton, &QToolButton::clicked, this, &QWidget::hide);
    connect(OfferButton, &QPushButton::clicked, this, &MessageLine::offerTaken);
    setVisible(false);
}

bool MessageLine::offering() const
{
    return isVisible() && OfferButton->isVisible();
}

void MessageLine::showMessage(const QString &text, Kind kind, const QString &offer)
{
    m_kind = kind;
    const bool warning = kind == Kind::Warning;
    // Tinted like the desktop's message bars: pale blue for a note, pale red for a warning.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, warning ? QColor(0xfb, 0xe3, 0xe1) : QColor(0xe1, 0xee, 0xfa));
    colours.setColor(QPalette::WindowText, warning ? QColor(0x80, 0x00, 0x00) : QColor(0x10, 0x20, 0x40));
    setPalette(colours);
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation,
                                            nullptr, this)
                          .pixmap(size, size));
    TextLabel->setText(text);
    OfferButton->setText(offer);
    // An empty offer also removes the button a previous message left behind.
    OfferButton->setVisible(!offer.isEmpty());
    setVisible(true);
    // Comes last, since the height depends on the new text and on whether the button takes up
    // room.
    fitText();
}

void MessageLine::fitText()
{
    // Noted before the height changes: a resize caused by that finds the same width and does not
    // fit again.
    m_fittedWidth = width();
    const int needed = heightForWidth(width());
    // heightForWidth gives -1 when no height depends on the width; the minimum is then 0.
    setMinimumHeight(qMax(0, needed));
}

void MessageLine::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (width() != m_fittedWidth)
        fitText();
    // A resize that comes while the text's own change is still pending leaves the inner layout
    // at the old height, the text cut, until something else moves it.
    if (layout() && layout()->geometry() != contentsRect())
        layout()->setGeometry(contentsRect());
}
