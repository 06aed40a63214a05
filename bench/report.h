#pragma once

#include "instructions.h"

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The name a case on a book of this many paragraphs is registered and found under.
std::string SizedName(const std::string &what, int paragraphs);

// Prints only the median of repeated runs and keeps every repetition's time per iteration,
// so the goals can be worked out from the same medians.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // Median over the repetitions, in seconds.
    std::optional<double> seconds(const std::string &name) const;
    int errors() const { return m_errors; }

private:
    std::map<std::string, std::vector<double>> m_seconds;
    int m_errors = 0;
};

enum class Size { None, Small, Large };

// One figure of the run: the median time of a case, or the peak memory of a bench_memory
// mode on the large book, less another mode's when `minus` names one.
struct Figure {
    enum Unit { Seconds, KiB } unit;
    const char *name;
    Size size = Size::None;
    const char *minus = nullptr;
};

constexpr Figure Time(const char *name, Size size = Size::None)
{
    return {Figure::Seconds, name, size};
}

constexpr Figure PeakMemory(const char *mode, const char *minus = nullptr)
{
    return {Figure::KiB, mode, Size::Large, minus};
}

struct Bound {
    enum Kind { None, AtMost, AtLeast } kind = None;
    double limit = 0;
    // For a comparison with the bare pane that follows the editor's growth and the bare
    // pane's growth: where the toolkit's own relayout grows with the book past the editor's
    // limit, this row decides instead of the growth row; otherwise it is only shown.
    bool whenToolkitGrows = false;
};

constexpr Bound AtMost(double limit)
{
    return {Bound::AtMost, limit};
}

constexpr Bound AtLeast(double limit)
{
    return {Bound::AtLeast, limit};
}

constexpr Bound AtMostWhenToolkitGrows(double limit)
{
    return {Bound::AtMost, limit, true};
}

// Which figure decides a row. A step of a few milliseconds or less moves with the other
// core's load by more than its goal allows, so such rows are decided by the instructions the
// step runs (bench/run.sh --instructions); their times are shown beside.
enum class Decides { Time, Instructions };

// One row of the report: numerator / denominator, held to the bound (none: shown only). The
// label gets the book sizes the figures were taken on.
struct Goal {
    const char *goal;
    const char *label;
    Figure numerator;
    Figure denominator;
    Bound bound = {};
    Decides decides = Decides::Time;
};

struct Figures {
    const RatioReporter &times;
    // Counted instructions; when given, the table shows only the rows they decide, from them.
    const instructions::Counts *instructions;
    // Peak resident memory by bench_memory mode.
    const std::map<std::string, std::optional<long>> &peakKiB;
    int small;
    int large;
};

// Prints one row per goal and how many of the bounded ones hold.
void PrintGoals(std::span<const Goal> goals, const Figures &figures);
