// The window's paragraph commands: alignment, font, colour and the image placeholder.

#include "tform1.h"

#include "bookdocument.h"
#include "bookstyle.h"
#include "busycursor.h"

#include <QTextBlock>
#include <QTextCursor>

void TForm1::SelectCaretParagraph()
{
    QTextCursor cursor = RichEdit1->textCursor();
    const QTextBlock block = RichEdit1->document()->findBlock(cursor.selectionStart());
    cursor.setPosition(block.position());
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    RichEdit1->setTextCursor(cursor);
}

void TForm1::applyBookAlignment(int row)
{
    QTextBlockFormat format;
    format.setAlignment(ToQtAlignment(BookAlignment[row].Alignment));
    QTextCursor cursor = RichEdit1->textCursor();
    {
        // With the whole book selected, every paragraph is laid out again.
        const BusyCursor busy;
        cursor.beginEditBlock();
        cursor.mergeBlockFormat(format);
        cursor.endEditBlock();
    }
    RichEditChange();
}

void TForm1::applyParagraphCharFormat(const QTextCharFormat &format)
{
    SelectCaretParagraph();
    QTextCursor cursor = RichEdit1->textCursor();
    if (!cursor.hasSelection()) {
        // An empty paragraph: what is typed into it takes the paragraph's own character
        // format, not the caret's, which any caret move drops.
        RichEdit1->mergeEmptyParagraphCharFormat(format);
    }
    RichEdit1->mergeCurrentCharFormat(format);
    // Another font wraps the paragraph anew, which can move its end, and the caret, out of view.
    RichEdit1->ensureCursorVisible();
}

void TForm1::applyBookFont(int row)
{
    QTextCharFormat format;
    format.setFontFamilies({BookFont[row].DisplayFont.toString()});
    applyParagraphCharFormat(format);
    RichEditChange();
}

void TForm1::applyBookColor(int row)
{
    QTextCharFormat format;
    format.setForeground(ToQColor(BookColor[row].DisplayColor));
    applyParagraphCharFormat(format);
}

void TForm1::ToolButton1Click() { applyBookAlignment(0); }
void TForm1::ToolButton3Click() { applyBookAlignment(1); }
void TForm1::ToolButton4Click() { applyBookAlignment(2); }
void TForm1::ToolButton10Click() { applyBookFont(0); }
void TForm1::ToolButton11Click() { applyBookFont(1); }
void TForm1::ToolButton8Click() { applyBookFont(2); }
void TForm1::ToolButton12Click() { applyBookFont(3); }
void TForm1::ToolButton19Click() { applyBookFont(4); }
void TForm1::Schwarz1Click() { applyBookColor(0); }
void TForm1::Dunkelgrau1Click() { applyBookColor(1); }
void TForm1::Hellgrau1Click() { applyBookColor(2); }
void TForm1::Wei1Click() { applyBookColor(3); }
void TForm1::Rot1Click() { applyBookColor(4); }
void TForm1::Gelb1Click() { applyBookColor(5); }
void TForm1::Grn1Click() { applyBookColor(6); }
void TForm1::Cyan1Click() { applyBookColor(7); }
void TForm1::Blau1Click() { applyBookColor(8); }
void TForm1::Violett1Click() { applyBookColor(9); }

void TForm1::ToolButton5Click()
{
    QTextCursor cursor = RichEdit1->textCursor();
    cursor.setPosition(cursor.selectionStart());
    RichEdit1->setTextCursor(cursor);
    cursor.beginEditBlock();
    cursor.insertText(ImageTag.toString());
    // Typing right after the placeholder is an undo step of its own.
    SealUndoStep(*RichEdit1->document());
    cursor.endEditBlock();
    RichEdit1->setTextCursor(cursor);
}
