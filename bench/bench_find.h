#pragma once

// Find and replace rows, registered by name: "Find/next/ours", "Find/next/QTextDocument_find",
// "ReplaceAll/ours" and "ReplaceAll/bare", each followed by "/" and the book's paragraphs.
void RegisterFindBenchmarks(int paragraphs);
// The windows and panes the rows made, let go while the application object still exists.
void ReleaseFindBooks();
