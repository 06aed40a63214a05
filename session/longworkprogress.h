#pragma once

#include <atomic>

// How work done in slices on the window's thread ended.
enum class SlicedWorkEnd {
    Finished,
    // The author cancelled it.
    Cancelled,
    // The window is closing or the program ending: the caller undoes the work, and the close
    // goes on once it is undone.
    Closing,
};

// What work on a worker thread sees of the author: whether they gave up on it, and where it
// stands (0 to 100) with a line saying what it does.
class LongWorkProgress
{
public:
    // A percentage for work that cannot tell how far it is.
    static constexpr int Unknown = -1;

    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    void setStep(int percent, int label)
    {
        m_percent.store(percent, std::memory_order_relaxed);
        m_label.store(label, std::memory_order_relaxed);
    }
    int percent() const { return m_percent.load(std::memory_order_relaxed); }
    int label() const { return m_label.load(std::memory_order_relaxed); }

private:
    std::atomic_bool m_cancelled{false};
    std::atomic_int m_percent{0};
    std::atomic_int m_label{0};
};
