/*
 * Counts the instructions of single steps under callgrind and reads the totals back from its dump
 * files. Until Start has accepted the run, Begin and End return at once. Afterwards End writes a
 * dump named after case and step, and Counts::read takes that name apart again to collect the
 * totals by case, from which median picks its value.
 */
#include "instructions.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace instructions {

namespace {

bool CountingOn = false;
int StepsPerCase = 0;

constexpr std::string_view Trigger = "desc: Trigger: Client Request: ";
constexpr std::string_view Summary = "summary: ";

} // namespace

bool Start(int steps)
{
    if (!RUNNING_ON_VALGRIND || steps < 1)
        return false;
    CountingOn = true;
    StepsPerCase = steps;
    return true;
}

bool Counting()
{
    return CountingOn;
}

int Steps()
{
    return StepsPerCase;
}

void Begin()
{
    if (!CountingOn)
        return;
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    // This flips collection instead of setting it, so it must be off on entry and each Begin needs
    // its End before the next Begin; otherwise the step itself would go uncounted.
    CALLGRIND_TOGGLE_COLLECT;
}

void End(const std::string &caseName, int step)
{
    if (!CountingOn)
        return;
    CALLGRIND_TOGGLE_COLLECT;
    // Dumped before instrumentation stops, which clears the counters.
    const std::string name = caseName + "#" + std::to_string(step);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    CALLGRIND_STOP_INSTRUMENTATION;
}

bool Counts::read(const std::string &dumpFolder)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(dumpFolder, error)) {
        if (entry.path().filename().string().rfind("callgrind.out.", 0) != 0)
            continue;
        std::ifstream dump(entry.path());
        std::string line;
        std::string name;
        // The header ends before the first cost line; only its trigger and summary are read.
        while (std::getline(dump, line) && line.rfind("fl=", 0) != 0 && line.rfind("ob=", 0) != 0) {
            // Only a dump asked for by the program has this line; for others, such as the one at
            // program end, name stays empty and their summary is passed over.
            if (line.rfind(Trigger, 0) == 0) {
                name = line.substr(Trigger.size());
            } else if (line.rfind(Summary, 0) == 0 && !name.empty()) {
                // Splitting at the last '#' lets a case name hold one itself: "a#b#2" is filed
                // under "a#b".
                const std::size_t step = name.rfind('#');
                if (step != std::string::npos)
                    m_steps[name.substr(0, step)].push_back(std::stod(line.substr(Summary.size())));
                break;
            }
        }
    }
    // An unreadable folder gives false, while a readable one without dumps gives true and adds
    // nothing.
    return !error;
}

std::optional<double> Counts::median(const std::string &caseName) const
{
    const auto found = m_steps.find(caseName);
    if (found == m_steps.end() || found->second.empty())
        return std::nullopt;
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace instructions
