/*
 * Shows the waiting recovery copies in a modal list and returns the slot of the one picked. Each
 * copy becomes a row of texts, and its slot path travels unseen in the first column's user data.
 * The buttons and the activation of a row end the same dialog, and whatever doesn't accept it
 * yields an empty string. Nothing is opened or deleted here; the caller acts on the returned slot.
 */
#include "recoverydialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr qsizetype FirstWordsLength = 40;

// The paragraphs hold only lengths, so each one's text is found by adding up the lengths before
// it. With lengths 1 and 12, the second paragraph starts at offset 1.
QString FirstWords(const RecoveryBook &book)
{
    // The first paragraph with text in it.
    qsizetype at = 0;
    for (const RecoveryParagraph &paragraph : book.paragraphs) {
        const QString text = book.text.mid(at, paragraph.length).simplified();
        // Must come before the empty check, or a skipped blank paragraph would shift all later
        // ones.
        at += paragraph.length;
        if (text.isEmpty())
            continue;
        if (text.size() <= FirstWordsLength)
            return text;
        QString cut = text.left(FirstWordsLength);
        const qsizetype space = cut.lastIndexOf(u' ');
        // Cuts at a word's end only when more than half remains: a last space at 35 leaves 35
        // characters, one at 12 is ignored and the word is split at 40. No space gives -1 and also
        // keeps the 40.
        if (space > FirstWordsLength / 2)
            cut.truncate(space);
        return cut + u'…';
    }
    return QStringLiteral("(leer)");
}

} // namespace

// The order of the texts must match the header labels set in ChooseRecoveryCopy().
QStringList RecoveryCopyRow(const RecoveryStore::WaitingCopy &copy)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const RecoveryBook &book = copy.book;
    return {book.filePath.isEmpty() ? QStringLiteral("Unbenannt") : QFileInfo(book.filePath).fileName(),
            FirstWords(book),
            german.toString(copy.written.toLocalTime(), QStringLiteral("dd.MM.yyyy HH:mm")),
            QStringLiteral("%1 Zeichen").arg(german.toString(qlonglong(book.text.size()))),
            book.modified ? QStringLiteral("ja") : QStringLiteral("nein")};
}

QString ChooseRecoveryCopy(QWidget *parent, const QList<RecoveryStore::WaitingCopy> &copies)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Sicherungskopien"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(QStringLiteral("Diese Sicherungskopien haben geschlossene oder abgestürzte Bucheditoren "
                                           "hinterlassen. Die gewählte wird geöffnet und verlässt dann die Liste."),
                            &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto *list = new QTreeWidget(&dialog);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setHeaderLabels({QStringLiteral("Buch"), QStringLiteral("Anfang"), QStringLiteral("Stand"),
                           QStringLiteral("Größe"), QStringLiteral("Ungespeicherte Änderungen")});
    for (const RecoveryStore::WaitingCopy &copy : copies) {
        auto *item = new QTreeWidgetItem(list, RecoveryCopyRow(copy));
        item->setData(0, Qt::UserRole, copy.slot);
        item->setToolTip(0, copy.book.filePath.isEmpty() ? QString() : QDir::toNativeSeparators(copy.book.filePath));
    }
    for (int column = 0; column < list->columnCount(); ++column)
        list->resizeColumnToContents(column);
    // With no copies this is a null item, so nothing is current and the check after exec() returns
    // an empty string.
    list->setCurrentItem(list->topLevelItem(0));
    layout->addWidget(list);

    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *open = buttons->addButton(QStringLiteral("Ö&ffnen"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
    open->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QTreeWidget::itemActivated, &dialog, &QDialog::accept);
    dialog.resize(720, 320);
    list->setFocus();

    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return QString();
    return list->currentItem()->data(0, Qt::UserRole).toString();
}
