#pragma once

#include "core/service/Job.h"

#include <QList>
#include <compare>
#include <initializer_list>
#include <iterator>

// The store's jobs in their order, held in runs of `runLength` jobs that
// copies of the list share. Copying the list (the job file writer's
// snapshot) copies one small array of runs; changing a job or appending one
// afterwards copies only the run it touches, never the whole list, however
// many jobs are stored. Every run but the last is full.
class JobList {
public:
    static constexpr int runShift = 8;
    static constexpr qsizetype runLength = qsizetype(1) << runShift;

    JobList() = default;
    JobList(std::initializer_list<Job> jobs)
    {
        for (const Job &job : jobs)
            append(job);
    }
    static JobList fromList(QList<Job> jobs)
    {
        JobList list;
        list.m_runs.reserve((jobs.size() + runLength - 1) / runLength);
        for (Job &job : jobs)
            list.append(std::move(job));
        return list;
    }
    QList<Job> toList() const
    {
        QList<Job> list;
        list.reserve(m_size);
        for (const QList<Job> &run : m_runs)
            list.append(run);
        return list;
    }

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const Job &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < m_size);
        return m_runs.at(i >> runShift).at(i & (runLength - 1));
    }
    const Job &operator[](qsizetype i) const { return at(i); }
    const Job &first() const { return at(0); }
    const Job &last() const { return at(m_size - 1); }

    // The job at `i` to change in place; copies only its run when a snapshot shares it.
    Job &edit(qsizetype i)
    {
        Q_ASSERT(i >= 0 && i < m_size);
        return m_runs[i >> runShift][i & (runLength - 1)];
    }

    void append(Job job)
    {
        if ((m_size & (runLength - 1)) == 0) {
            QList<Job> run;
            run.reserve(runLength);
            m_runs.append(std::move(run));
        }
        m_runs.last().append(std::move(job));
        ++m_size;
    }

    // Removes the jobs `pred` holds for; the runs before the first of them stay shared.
    template <typename Pred>
    qsizetype removeIf(Pred pred)
    {
        qsizetype first = 0;
        while (first < m_size && !pred(at(first)))
            ++first;
        if (first == m_size)
            return 0;
        JobList kept;
        kept.m_runs = m_runs.first(first >> runShift);
        kept.m_size = kept.m_runs.size() * runLength;
        for (qsizetype i = kept.m_size; i < m_size; ++i) {
            if (!pred(at(i)))
                kept.append(at(i));
        }
        const qsizetype removed = m_size - kept.m_size;
        *this = std::move(kept);
        return removed;
    }

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Job;
        using difference_type = qsizetype;
        using pointer = const Job *;
        using reference = const Job &;

        const_iterator() = default;
        const_iterator(const JobList *list, qsizetype i) : m_list(list), m_i(i) {}
        reference operator*() const { return m_list->at(m_i); }
        pointer operator->() const { return &m_list->at(m_i); }
        reference operator[](difference_type n) const { return m_list->at(m_i + n); }
        const_iterator &operator++() { ++m_i; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_i; return was; }
        const_iterator &operator--() { --m_i; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_i; return was; }
        const_iterator &operator+=(difference_type n) { m_i += n; return *this; }
        const_iterator &operator-=(difference_type n) { m_i -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_i - b.m_i; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_i == b.m_i; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_i <=> b.m_i; }

    private:
        const JobList *m_list = nullptr;
        qsizetype m_i = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_reverse_iterator crbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator crend() const { return const_reverse_iterator(begin()); }

private:
    QList<QList<Job>> m_runs;
    qsizetype m_size = 0;
};
