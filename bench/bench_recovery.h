#pragma once

// The recovery copy's benchmarks, registered as Recovery/<step>/<paragraphs>: the export walk
// and ReadRecoveryBook on the same document (the GUI thread's share), the encoding (a worker
// thread's), and a restore: decoding and writing the book into an empty document.
void RegisterRecoveryBenchmarks(int paragraphs);
