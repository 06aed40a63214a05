#include "bookdocument.h"

#include <QBrush>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Whether the block's entry names its first fragment's format and tells rightly whether the
// later fragments share it.
bool EntryMatches(const QTextBlock &block)
{
    QTextBlock::iterator it = block.begin();
    const int first = it.fragment().charFormatIndex();
    bool uniform = true;
    for (++it; !it.atEnd(); ++it)
        uniform = uniform && it.fragment().charFormatIndex() == first;
    return ParagraphFormatIndex::firstFormat(block) == first && ParagraphFormatIndex::isUniform(block) == uniform;
}

} // namespace

// The paragraph format index that lets the export skip a search per paragraph.
class TestFormatIndex : public QObject
{
    Q_OBJECT

private slots:
    void walkWithFormatIndex_data();
    void walkWithFormatIndex();
    void undoReportingNegativeRemoval();
};

enum class Edit {
    IndexMadeLate,
    TypeAtStart,
    Split,
    Join,
    DeleteFirstWord,
    FormatParagraph,
    FormatAcross,
    UndoFormat,
    FormatPartOfOneFormat,
    ClearAndType,
};

void TestFormatIndex::walkWithFormatIndex_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::newRow("index made for a written book") << Edit::IndexMadeLate;
    QTest::newRow("text typed at a paragraph's start") << Edit::TypeAtStart;
    QTest::newRow("paragraph split between its runs") << Edit::Split;
    QTest::newRow("paragraphs joined") << Edit::Join;
    QTest::newRow("first word deleted") << Edit::DeleteFirstWord;
    QTest::newRow("paragraph formatted") << Edit::FormatParagraph;
    QTest::newRow("formatted from inside one paragraph into the next") << Edit::FormatAcross;
    QTest::newRow("format change undone") << Edit::UndoFormat;
    QTest::newRow("part of a paragraph in one format formatted") << Edit::FormatPartOfOneFormat;
    QTest::newRow("book cleared and typed again") << Edit::ClearAndType;
}

// After any edit every paragraph's user state names its first character's format, and the
// walk, which reads them, gives what it gives by searching the document.
void TestFormatIndex::walkWithFormatIndex()
{
    QFETCH(Edit, edit);
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Times New Roman"), 16));
    const auto format = [](const QColor &color, const QString &family) {
        QTextCharFormat f;
        f.setForeground(color);
        f.setFontFamilies({family});
        return f;
    };
    const QTextCharFormat red = format(QColor(255, 0, 0), QStringLiteral("Daedric"));
    const QTextCharFormat yellow = format(QColor(255, 255, 0), QStringLiteral("Tahoma"));
    const QTextCharFormat blue = format(QColor(0, 0, 255), QStringLiteral("Courier New"));
    auto *index = edit == Edit::IndexMadeLate ? nullptr : new ParagraphFormatIndex(&doc);
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("Rot "), red);
    cursor.insertText(QStringLiteral("und gelb"), yellow);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Gelb "), yellow);
    cursor.insertText(QStringLiteral("und rot"), red);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("drei"));
    const QTextBlock second = doc.firstBlock().next();

    switch (edit) {
    case Edit::IndexMadeLate:
        index = new ParagraphFormatIndex(&doc);
        break;
    case Edit::TypeAtStart:
        cursor.setPosition(second.position());
        cursor.insertText(QStringLiteral("Blau "), blue);
        break;
    case Edit::Split:
        cursor.setPosition(4);
        cursor.insertBlock();
        break;
    case Edit::Join:
        cursor.setPosition(second.position() - 1);
        cursor.deleteChar();
        break;
    case Edit::DeleteFirstWord:
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        break;
    case Edit::FormatParagraph:
    case Edit::UndoFormat:
        cursor.setPosition(second.position());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(blue);
        if (edit == Edit::UndoFormat)
            doc.undo();
        break;
    case Edit::FormatAcross:
        // One edit, so the document reports one change that spans both paragraphs.
        cursor.beginEditBlock();
        cursor.setPosition(6);
        cursor.setPosition(second.position() + 2, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(blue);
        cursor.endEditBlock();
        break;
    case Edit::FormatPartOfOneFormat:
        cursor.setPosition(doc.lastBlock().position() + 1);
        cursor.setPosition(doc.lastBlock().position() + 3, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(blue);
        QVERIFY(!ParagraphFormatIndex::isUniform(doc.lastBlock()));
        break;
    case Edit::ClearAndType:
        doc.clear();
        QTextCursor(&doc).insertText(QStringLiteral("neu"), blue);
        break;
    }

    QCOMPARE(ParagraphFormatIndex::of(doc), index);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.length() > 1)
            QVERIFY2(EntryMatches(block), qPrintable(block.text()));
    }
    const QString indexed = BookMarkup(doc);
    delete index;
    QCOMPARE(indexed, BookMarkup(doc));
}

// Laying out the document's text needs fonts, so a GUI application.
// An undo may report its change as fewer characters added and a negative count removed
// (49 and -11 for 60 characters restored); every paragraph written must still be indexed.
void TestFormatIndex::undoReportingNegativeRemoval()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    for (const Qt::GlobalColor color : {Qt::red, Qt::blue, Qt::green}) {
        QTextCharFormat format;
        format.setForeground(QColor(color));
        if (color != Qt::red)
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("ab"), format);
    }
    new ParagraphFormatIndex(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        block.setUserState(-2);
    const int written = document.characterCount() - 1;
    emit document.contentsChange(0, -5, written - 5);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        QVERIFY(EntryMatches(block));
}

QTEST_MAIN(TestFormatIndex)
#include "tst_formatindex.moc"
