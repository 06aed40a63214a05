/*
 * Collects the benchmark times as they are reported and turns them, with peak memory and
 * instruction counts, into a table of ratios held to limits. RatioReporter stores the times by
 * case name, and PrintGoals later has each goal evaluated by looking its two figures up under the
 * same names. The benchmarks must therefore have run before the goals are printed. A figure that
 * cannot be found fails a bounded row at first, and a second pass over the finished rows settles
 * which of two related rows decides.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>

std::string SizedName(const std::string &what, int paragraphs)
{
    // Value builds its lookup key here too, so a case must be registered under exactly this form,
    // such as "what/100".
    return what + "/" + std::to_string(paragraphs);
}

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    std::vector<Run> shown;
    for (const Run &run : runs) {
        // A failed run is counted and gives no time. An iteration run is stored as seconds per
        // iteration, so 0.5 s over 100 iterations becomes 0.005, and all repetitions of a case
        // share one list because the key is the function name alone.
        if (run.error_occurred)
            ++m_errors;
        else if (run.run_type == Run::RT_Iteration && run.iterations > 0)
            m_seconds[run.run_name.function_name].push_back(run.real_accumulated_time / double(run.iterations));
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.repetitions <= 1 || median || run.error_occurred)
            shown.push_back(run);
    }
    if (!shown.empty())
        ConsoleReporter::ReportRuns(shown);
}

std::optional<double> RatioReporter::seconds(const std::string &name) const
{
    const auto found = m_seconds.find(name);
    if (found == m_seconds.end() || found->second.empty())
        return std::nullopt;
    // Sorts a copy, as the method is const. An even count takes the mean of the middle two: 1, 2,
    // 4 and 9 give (2 + 4) / 2 = 3.
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

struct Row {
    std::string measured = "not measured";
    std::optional<double> ratio;
    std::string limit;
    std::string result;
};

int Paragraphs(Size size, const Figures &figures)
{
    // None would also come out as the large count, so Value tests for it before asking.
    return size == Size::Small ? figures.small : figures.large;
}

std::optional<double> Value(const Figure &figure, const Figures &figures)
{
    // In a counted run a figure with the unit Seconds yields instructions instead, looked up under
    // the same case name.
    if (figure.unit == Figure::Seconds) {
        const std::string name =
            figure.size == Size::None ? figure.name : SizedName(figure.name, Paragraphs(figure.size, figures));
        return figures.instructions ? figures.instructions->median(name) : figures.times.seconds(name);
    }
    const auto peak = [&](const char *mode) -> std::optional<long> {
        const auto found = figures.peakKiB.find(mode);
        // A mode that is absent and one stored without a value both end as no figure.
        return found == figures.peakKiB.end() ? std::nullopt : found->second;
    };
    const std::optional<long> kib = peak(figure.name);
    if (!figure.minus)
        return kib;
    const std::optional<long> less = peak(figure.minus);
    // Both peaks are needed; with one missing there is no difference to show. 51200 KiB less 20480
    // KiB gives 30720, printed as 30 MiB.
    return kib && less ? std::optional<double>(*kib - *less) : std::nullopt;
}

std::string Text(const Figure &figure, double value, bool instructions)
{
    char text[32];
    if (instructions && value >= 1e9)
        std::snprintf(text, sizeof text, "%.2f G instr", value / 1e9);
    else if (instructions && value >= 1e6)
        std::snprintf(text, sizeof text, "%.2f M instr", value / 1e6);
    else if (instructions)
        std::snprintf(text, sizeof text, "%.1f k instr", value / 1e3);
    else if (figure.unit == Figure::KiB)
        std::snprintf(text, sizeof text, "%ld MiB", long(value) / 1024);
    else if (value >= 1)
        std::snprintf(text, sizeof text, "%.2f s", value);
    else if (value >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", value * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", value * 1e6);
    return text;
}

// " (100000)" for two figures on the same book, " 100000 / 100" for a growth, nothing for
// figures taken on no generated book.
std::string SizeSuffix(const Goal &goal, const Figures &figures)
{
    if (goal.numerator.size == Size::None)
        return {};
    const int a = Paragraphs(goal.numerator.size, figures);
    const int b = Paragraphs(goal.denominator.size, figures);
    if (goal.numerator.size == goal.denominator.size)
        return " (" + std::to_string(a) + ")";
    return " " + std::to_string(a) + " / " + std::to_string(b);
}

Row Evaluate(const Goal &goal, const Figures &figures)
{
    Row row;
    const Bound &bound = goal.bound;
    if (bound.kind != Bound::None) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "%s %.2f", bound.kind == Bound::AtMost ? "<=" : ">=", bound.limit);
        row.limit = limit;
    }
    // A bounded row starts as failed, so the early returns below leave a missing or unusable
    // figure as FAIL, never as a pass.
    row.result = bound.kind == Bound::None ? "info" : "FAIL";
    const std::optional<double> a = Value(goal.numerator, figures);
    const std::optional<double> b = Value(goal.denominator, figures);
    if (!a || !b)
        return row;
    const bool counted = figures.instructions != nullptr;
    row.measured = Text(goal.numerator, *a, counted) + " / " + Text(goal.denominator, *b, counted);
    // A memory difference can be zero or negative, which makes no meaningful ratio; the figures
    // are still shown.
    if (*b <= 0)
        return row;
    row.ratio = *a / *b;
    // The unrounded ratio is compared: 1.254 prints as 1.25 yet misses an upper limit of 1.25.
    if (bound.kind != Bound::None)
        row.result = (bound.kind == Bound::AtMost ? *row.ratio <= bound.limit : *row.ratio >= bound.limit) ? "PASS" : "FAIL";
    return row;
}

} // namespace

void PrintGoals(std::span<const Goal> allGoals, const Figures &figures)
{
    // Counted instructions decide only their rows; the growth rows' triples stay together.
    std::vector<Goal> goals;
    for (const Goal &goal : allGoals) {
        if (!figures.instructions || goal.decides == Decides::Instructions)
            goals.push_back(goal);
    }
    std::vector<Row> rows;
    for (const Goal &goal : goals)
        rows.push_back(Evaluate(goal, figures));
    // Row i is the comparison, i - 2 the growth and i - 1 the toolkit's growth. Goals must be
    // listed in that order, and all three must have the same decides value, or the filter above
    // would pull them apart.
    for (std::size_t i = 2; i < goals.size(); ++i) {
        if (!goals[i].bound.whenToolkitGrows)
            continue;
        Row &growth = rows[i - 2];
        const Row &toolkit = rows[i - 1];
        // With a growth limit of 1.5, a failed growth of 2.0 beside a toolkit growth of 1.8 hands
        // the decision to row i, which keeps its own result. With a toolkit growth of 1.2 the
        // growth row stays FAIL and row i becomes "info".
        if (growth.result == "FAIL" && toolkit.ratio && *toolkit.ratio > goals[i - 2].bound.limit)
            growth.result = "toolkit grows, see ours / bare";
        else
            rows[i].result = "info";
    }

    if (figures.instructions)
        std::printf("\nInstructions counted under callgrind, medians of %d steps:", instructions::Steps());
    std::printf("\n%-4s %-46s %-28s %8s  %-8s %s\n", "Goal", "Ratio", "Measured", "Value", "Limit", "Result");
    int bounded = 0;
    int passed = 0;
    int countedBounded = 0;
    int countedPassed = 0;
    for (std::size_t i = 0; i < goals.size(); ++i) {
        const Row &row = rows[i];
        char ratio[16] = "-";
        if (row.ratio)
            std::snprintf(ratio, sizeof ratio, "%.2f", *row.ratio);
        const std::string label = goals[i].label + SizeSuffix(goals[i], figures);
        // In a timed run, a row that instructions decide says so beside its result.
        const char *note = !figures.instructions && goals[i].decides == Decides::Instructions ? " (instructions decide)" : "";
        std::printf("%-4s %-46s %-28s %8s  %-8s %s%s\n", goals[i].goal, label.c_str(), row.measured.c_str(), ratio,
                    row.limit.c_str(), row.result.c_str(), note);
        // Rows marked "info" or handed over to the comparison are left out of the tally, so a
        // triple counts as one check.
        if (row.result == "PASS" || row.result == "FAIL") {
            const bool elsewhere = *note != '\0';
            // Checks that instructions decide get their own pair of counters in a timed run. In a
            // counted run the note is empty, so they go into the main total.
            ++(elsewhere ? countedBounded : bounded);
            (elsewhere ? countedPassed : passed) += row.result == "PASS";
        }
    }
    std::printf("%d of %d checks pass.\n", passed, bounded);
    if (countedBounded > 0) {
        std::printf("By time, %d of the %d checks that instructions decide pass (bench/run.sh --instructions).\n",
                    countedPassed, countedBounded);
    }
    std::fflush(stdout);
}
