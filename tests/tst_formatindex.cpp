/*
 * Checks the per-paragraph format entries that ParagraphFormatIndex keeps while a document is
 * edited. The tests build small documents in a few formats, change them, and have EntryMatches
 * compare each paragraph's entry with the fragments the document itself holds. Several also
 * compare what BookMarkup and ReadRecoveryBook return with and without the index, since it may
 * save searching but must not alter a result. The searchedParagraphs() counter tells whether the
 * walks really used the entries, which equal results alone would not show.
 */
#include "bookdocument.h"
#include "bookrecovery.h"

#include <QBrush>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextListFormat>

#include <algorithm>

namespace {

// Whether the block's entry names its first fragment's format, tells rightly whether the
// later fragments share it, and lists the stretches of one format the fragments make.
bool EntryMatches(const QTextBlock &block)
{
    // Neighbouring fragments may share a format, so their lengths are added up: "Rot " in red and
    // "und gelb" in yellow give stretches of 4 and 8. An empty paragraph has no fragments and
    // leaves the list empty, so callers must not pass one, as constFirst() below needs an element.
    QList<ParagraphFormatIndex::Stretch> stretches;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!stretches.isEmpty() && stretches.constLast().format == fragment.charFormatIndex())
            stretches.last().length += fragment.length();
        else
            stretches.append({fragment.charFormatIndex(), fragment.length()});
    }
    const bool uniform = stretches.size() == 1;
    const QList<ParagraphFormatIndex::Stretch> *indexed = ParagraphFormatIndex::stretchesOf(block);
    // A stretch list must exist exactly when the paragraph has more than one format; a list kept
    // for a uniform paragraph fails as much as a missing one.
    if (ParagraphFormatIndex::firstFormat(block) != stretches.constFirst().format
        || ParagraphFormatIndex::isUniform(block) != uniform || (indexed != nullptr) == uniform)
        return false;
    // Only a uniform paragraph gets here without a list, and its first format has already been
    // compared.
    if (!indexed)
        return true;
    // Passing both ends makes lists of different lengths unequal instead of reading past the
    // shorter one.
    return std::equal(indexed->cbegin(), indexed->cend(), stretches.cbegin(), stretches.cend(),
                      [](const auto &a, const auto &b) { return a.format == b.format && a.length == b.length; });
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
    void undoBringingBackListParagraphs();
    void walksCountParagraphsWithoutEntry();
    void writtenChange_data();
    void writtenChange();
};

// Each value picks one case of the switch in walkWithFormatIndex. IndexMadeLate also delays
// creating the index until the text is there; with the others it follows the document from empty.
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
    // With the index in place before the text, the insertions below already have to be followed
    // one by one.
    auto *index = edit == Edit::IndexMadeLate ? nullptr : new ParagraphFormatIndex(&doc);
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("Rot "), red);
    cursor.insertText(QStringLiteral("und gelb"), yellow);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Gelb "), yellow);
    cursor.insertText(QStringLiteral("und rot"), red);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("drei"));
    // The paragraphs start at 0, 13 and 26: the first two hold 12 characters and a separator each.
    // The positions used in the cases below rest on this text.
    const QTextBlock second = doc.firstBlock().next();

    switch (edit) {
    case Edit::IndexMadeLate:
        index = new ParagraphFormatIndex(&doc);
        break;
    case Edit::TypeAtStart:
        // Blue text in front of the yellow "Gelb " changes the paragraph's first format, not just
        // its stretches.
        cursor.setPosition(second.position());
        cursor.insertText(QStringLiteral("Blau "), blue);
        break;
    case Edit::Split:
        // Position 4 lies between "Rot " and "und gelb", so one mixed paragraph becomes two
        // uniform ones and the new one starts with yellow.
        cursor.setPosition(4);
        cursor.insertBlock();
        break;
    case Edit::Join:
        // Deletes the separator at 12. The yellow runs of 8 and 5 then meet, so the joined
        // paragraph has stretches of 4, 13 and 7.
        cursor.setPosition(second.position() - 1);
        cursor.deleteChar();
        break;
    case Edit::DeleteFirstWord:
        // Without "Rot " only yellow is left, so the paragraph turns uniform and its stretch list
        // has to go.
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        break;
    case Edit::FormatParagraph:
    case Edit::UndoFormat:
        cursor.setPosition(second.position());
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // Blue sets both properties in which the two runs differ, so the paragraph becomes
        // uniform; undoing it must bring back the two stretches.
        cursor.mergeCharFormat(blue);
        if (edit == Edit::UndoFormat)
            doc.undo();
        break;
    case Edit::FormatAcross:
        // One edit, so the document reports one change that spans both paragraphs.
        cursor.beginEditBlock();
        // Selects 6 to 15, which leaves the first paragraph with stretches of 4, 2 and 6 and the
        // second with 2, 3 and 7.
        cursor.setPosition(6);
        cursor.setPosition(second.position() + 2, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(blue);
        cursor.endEditBlock();
        break;
    case Edit::FormatPartOfOneFormat:
        // Selects "re" in "drei", so a paragraph that had no stretch list now needs one of 1, 2
        // and 1.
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

    // The index must still be found through the document after the edit, also after clear().
    QCOMPARE(ParagraphFormatIndex::of(doc), index);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // length() counts the paragraph separator, so 1 means an empty paragraph, which
        // EntryMatches cannot take.
        if (block.length() > 1)
            QVERIFY2(EntryMatches(block), qPrintable(block.text()));
    }
    const QString indexed = BookMarkup(doc);
    const RecoveryBook read = ReadRecoveryBook(doc);
    // Zero shows that both walks relied on the entries alone. It has to be read before the index
    // is deleted; after that the same walks must search, which gives the results to compare with.
    QCOMPARE(index->searchedParagraphs(), 0);
    delete index;
    QCOMPARE(read, ReadRecoveryBook(doc));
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
    // No format has the index -2, so a paragraph passes the check below only if the change
    // reported next rewrites its entry.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        block.setUserState(-2);
    // Three paragraphs of two characters and two separators make 8; characterCount() also counts
    // the final separator.
    const int written = document.characterCount() - 1;
    // Sends (0, -5, 3), which stands for 3 + 5 = 8 characters written. Taken literally, 3
    // characters would not reach the last paragraph, which starts at 6.
    emit document.contentsChange(0, -5, written - 5);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        QVERIFY(EntryMatches(block));
}

// The pane holds no lists, but the index serves any document: an undo that brings back list
// paragraphs is reported one character short for each, and the paragraph after them must
// still be indexed.
void TestFormatIndex::undoBringingBackListParagraphs()
{
    QTextDocument document;
    new ParagraphFormatIndex(&document);
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    QTextCharFormat blue;
    blue.setForeground(QColor(Qt::blue));
    QTextCursor cursor(&document);
    // insertList() starts a new block, so the document's first paragraph stays empty and the first
    // item is the second block.
    cursor.insertList(QTextListFormat::ListDisc);
    for (const char *item : {"a", "b"}) {
        cursor.insertText(QString::fromLatin1(item), red);
        cursor.insertBlock();
    }
    // insertBlock() carries the block format on, so without this reset the paragraphs after the
    // items would belong to the list as well.
    cursor.setBlockFormat(QTextBlockFormat());
    for (int i = 0; i < 2; ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("Bl"), blue);
        cursor.insertText(QStringLiteral("rot"), red);
    }
    const QString markup = BookMarkup(document);
    // From the end of the first item to the last paragraph's start, and back.
    cursor.setPosition(document.firstBlock().next().position() + 1);
    cursor.setPosition(document.lastBlock().position(), QTextCursor::KeepAnchor);
    // Removes 2 to 11, which joins the last paragraph to the first item as "aBlrot"; the undo then
    // has to restore an item and two paragraphs at once.
    cursor.removeSelectedText();
    document.undo();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.length() > 1)
            QVERIFY2(EntryMatches(block), qPrintable(block.text()));
    }
    QCOMPARE(BookMarkup(document), markup);
}

// A paragraph whose entry went missing is searched, so the walks stay right, and counted, so
// the slow path never passes unseen.
void TestFormatIndex::walksCountParagraphsWithoutEntry()
{
#ifndef QT_NO_DEBUG
    QSKIP("a paragraph without its entry stops a debug build");
#endif
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    cursor.insertText(QStringLiteral("rot"), red);
    cursor.insertText(QStringLiteral(" und schwarz"), QTextCharFormat());
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("rot"), red);
    // Both results are taken before the index exists, so they come from searching and serve as the
    // reference.
    const QString markup = BookMarkup(document);
    const RecoveryBook book = ReadRecoveryBook(document);
    const auto *index = new ParagraphFormatIndex(&document);

    QTextBlock mixed = document.firstBlock();
    // Drops the stretch list of the paragraph with two formats but leaves its user state as it
    // was.
    mixed.setUserData(nullptr);
    QCOMPARE(ReadRecoveryBook(document), book);
    QCOMPARE(index->searchedParagraphs(), 1);
    // -1 is what Qt reports for a block whose state was never set, so the last paragraph now looks
    // as if it had not been indexed.
    document.lastBlock().setUserState(-1);
    QCOMPARE(BookMarkup(document), markup);
    // BookMarkup adds one search although two paragraphs are now damaged; the recovery read below
    // needs both and takes the count from 2 to 4.
    QCOMPARE(index->searchedParagraphs(), 2);
    QCOMPARE(ReadRecoveryBook(document), book);
    QCOMPARE(index->searchedParagraphs(), 4);
}

// Each list holds position, characters removed and characters added. Only a negative removal is
// rewritten: -11 and 49 become 0 and 49 + 11 = 60, while the other rows must come through
// unchanged.
void TestFormatIndex::writtenChange_data()
{
    QTest::addColumn<QList<int>>("reported");
    QTest::addColumn<QList<int>>("written");
    QTest::newRow("typing") << QList<int>{4, 0, 1} << QList<int>{4, 0, 1};
    QTest::newRow("replacing") << QList<int>{2, 5, 3} << QList<int>{2, 5, 3};
    QTest::newRow("undo reported as negative removal") << QList<int>{0, -11, 49} << QList<int>{0, 0, 60};
}

void TestFormatIndex::writtenChange()
{
    QFETCH(QList<int>, reported);
    QFETCH(QList<int>, written);
    const TextChange change = WrittenChange(reported[0], reported[1], reported[2]);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into separate macro arguments.
    QCOMPARE((QList<int>{change.from, change.removed, change.added}), written);
}

QTEST_MAIN(TestFormatIndex)
#include "tst_formatindex.moc"
