#pragma once

// The document session's rows: typing with recovery copies on, the GUI thread's share of
// one copy, opening and saving the book's file.
void RegisterSessionBenchmarks(int paragraphs);
