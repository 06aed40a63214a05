// Paragraph commands on a paragraph in the middle of the book, against a bare pane applying
// the same format.

#include "bookdocument.h"
#include "bookstyle.h"
#include "cases.h"
#include "fixtures.h"
#include "report.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <array>

namespace {

// The values index Commands, so its rows must stay in this order. CommandNames carries the value
// beside each label and does not depend on it.
enum class Command { Font, Colour, Alignment };

constexpr std::array<std::pair<Command, const char *>, 3> CommandNames{
    {{Command::Font, "font"}, {Command::Colour, "colour"}, {Command::Alignment, "alignment"}}};

// Each iteration switches between two values, so every one is a real change.
constexpr std::array<std::array<QAction *TForm1::*, 2>, 3> Commands{{
    {&TForm1::ToolButton11, &TForm1::ToolButton8},
    {&TForm1::Rot1, &TForm1::Blau1},
    {&TForm1::ToolButton3, &TForm1::ToolButton4},
}};

// What the commands above change, applied with a cursor to the same paragraph.
void ApplyBare(QTextDocument &document, int paragraph, Command command, int variant)
{
    const QTextBlock block = document.findBlockByNumber(paragraph);
    QTextCursor cursor(block);
    if (command == Command::Alignment) {
        QTextBlockFormat format;
        format.setAlignment(ToQtAlignment(BookAlignment[variant == 0 ? 1 : 2].Alignment));
        cursor.mergeBlockFormat(format);
        return;
    }
    // Character formats need a selection: without one, mergeCharFormat would leave the paragraph's
    // text as it is. Alignment belongs to the block and has returned above.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    if (command == Command::Font)
        format.setFontFamilies({BookFont[variant == 0 ? 1 : 2].DisplayFont.toString()});
    else
        format.setForeground(ToQColor(BookColor[variant == 0 ? 4 : 8].DisplayColor));
    cursor.mergeCharFormat(format);
}

void BM_Command(benchmark::State &state, int paragraphs, Command command, bool ours)
{
    Books &books = BooksOf(paragraphs);
    QTextEdit *edit = ours ? books.form->RichEdit1 : books.bare.get();
    const int paragraph = MiddleParagraph(*edit->document());
    // The generated paragraphs that are not empty have at least 52 characters, so three characters
    // in is still inside the paragraph.
    SetCaret(edit, edit->document()->findBlockByNumber(paragraph).position() + 3);
    int variant = 0;
    Measure(
        state,
        [&] {
            if (ours)
                (books.form.get()->*Commands[int(command)][variant])->trigger();
            else
                ApplyBare(*edit->document(), paragraph, command, variant);
            // The layout is finished inside the timed part for both panes; left to the untimed
            // step, the cost of laying out the changed paragraph would be missing from the figure.
            FinishLayout(edit);
        },
        [&] {
            // Switched outside the timed part, so the next trigger asks for the other value and
            // finds something to change.
            variant = 1 - variant;
            ProcessPending();
        });
    // Leaves the caret at the start for the next case that uses this pane.
    SetCaret(edit, 0);
}

} // namespace

void RegisterCommandCases(int small, int large)
{
    for (const auto &[command, label] : CommandNames) {
        for (const int size : {small, large}) {
            for (const bool ours : {true, false}) {
                // The case runs long after these loops have ended, so the lambda holds copies of
                // its values.
                AddCase(SizedName(std::string("Command/") + label + (ours ? "/ours" : "/bare"), size),
                        [=](benchmark::State &s) { BM_Command(s, size, command, ours); });
            }
        }
    }
}
