#pragma once

// Each registers its cases on books of `small` and `large` paragraphs, under the names the
// goals in bench_bucheditor.cpp look up.
void RegisterExportCases(int small, int large);
void RegisterCommandCases(int small, int large);
void RegisterImportCases(int small, int large);
void RegisterTypingCases(int small, int large);
void RegisterRecoveryCases(int small, int large);
void RegisterSessionCases(int small, int large);
void RegisterFindCases(int small, int large);
void RegisterLimitCases(int small, int large);
// The windows and panes the find cases made, let go while the application object still exists.
void ReleaseFindBooks();
