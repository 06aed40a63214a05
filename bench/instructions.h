#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Instruction counts of the timed steps, for the rows too short for a time that the other
// core's load cannot move. The program runs under callgrind with instrumentation and
// collection off at start (bench/run.sh --instructions); each timed step is counted alone and
// dumped under its case's name, and the dumps are read back once the cases have run.
namespace instructions {

// Turns counting on for this run, each case counted over `steps` steps; false when the
// program does not run under valgrind.
bool Start(int steps);
bool Counting();
int Steps();

// Counts one step of the named case: instrumentation and collection on, the step, both off.
template <typename Step>
void Count(const std::string &caseName, int step, Step work);
void Begin();
void End(const std::string &caseName, int step);

// Instructions of each counted step by case, read from the folder's dumps.
class Counts
{
public:
    bool read(const std::string &dumpFolder);
    // Median over the case's steps.
    std::optional<double> median(const std::string &caseName) const;
    bool empty() const { return m_steps.empty(); }

private:
    std::map<std::string, std::vector<double>> m_steps;
};

template <typename Step>
void Count(const std::string &caseName, int step, Step work)
{
    Begin();
    work();
    End(caseName, step);
}

} // namespace instructions
