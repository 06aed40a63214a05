// The window's way out to the game's markup and back: the export to the source pane and the
// clipboard, the return to the book, and the import from the clipboard.

#include "tform1.h"

#include "bookdocument.h"
#include "bookplacement.h"
#include "busycursor.h"
#include "panelimit.h"
#include "windowsession.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>

#include <optional>

#include <utility>

void TForm1::Exportieren1Click()
{
    const BusyCursor busy;
    // Replacing the whole text clears the earlier export in the same step.
    Memo1->setVisible(true);
    const QString markup = BookMarkup(*RichEdit1->document());
    // The clipboard first: what it held before (an imported book, say) is let go before the
    // source pane lays out the markup, when memory is at its peak.
    QApplication::clipboard()->setText(markup);
    Memo1->setPlainText(markup);
    Memo1->selectAll();
}

void TForm1::ToolButton17Click()
{
    Exportieren1Click();
}

void TForm1::Bearbeiten1Click()
{
    Memo1->setVisible(false);
}

void TForm1::ToolButton16Click()
{
    Bearbeiten1Click();
}

void TForm1::Importieren1Click()
{
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    const QString markup = clipboard && clipboard->hasText() ? clipboard->text() : QString();
    if (markup.isEmpty()) {
        showImportMessage(QStringLiteral("Die Zwischenablage enthält keinen Text. Kopieren Sie zuerst das Buch-Markup "
                                         "in die Zwischenablage; das Buch bleibt unverändert."));
        return;
    }
    QString report;
    {
        std::optional<BusyCursor> busy(std::in_place);
        BookImport import = ReadBookMarkup(markup);
        QTextCursor cursor = RichEdit1->textCursor();
        // Refused whole when the pane could not hold the book it would make (panelimit.h).
        const qsizetype lines = PaneLinesAfterInsert(*RichEdit1->document(), cursor.selectionStart(),
                                                     cursor.selectionEnd(), ImportPieces(import));
        if (lines > BookSession::MaxPaneLines) {
            busy.reset();
            showImportMessage(InsertRefusal(lines));
            return;
        }
        report = PlaceBookImport(cursor, std::move(import), ImportPlace::AtCursor);
        RichEdit1->setTextCursor(cursor);
        returnToBook(true);
        RichEditChange();
    }
    if (!report.isEmpty())
        showImportMessage(report);
}

void TForm1::showImportMessage(const QString &text, const QString &title)
{
    if (ImportMessage)
        ImportMessage->close();
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    ImportMessage = box;
    // Window-modal and returning at once: the window's event loop keeps running (the
    // clipboard stays readable by other programs) and nothing waits on the author.
    box->open();
}
