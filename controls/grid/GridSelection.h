// The set of selected cells. Keys hold the row and the column whole (64
// bits), so no two cells share a key however large the grid, and the hash
// table grows with the selection.
#pragma once

#include "GridDefs.h"

#include <QSet>

#include <atomic>
#include <cstdint>

class CGridSelectionSet {
public:
    static constexpr std::uint64_t Key(int row, int col)
    {
        return (std::uint64_t(std::uint32_t(row)) << 32) | std::uint32_t(col);
    }
    static constexpr CCellID CellOf(std::uint64_t key)
    {
        return {int(std::uint32_t(key >> 32)), int(std::uint32_t(key))};
    }

    bool Insert(int row, int col)
    {
        const auto n = m_keys.size();
        m_keys.insert(Key(row, col));
        if (m_keys.size() == n) return false;
        Touch();
        return true;
    }
    bool Remove(int row, int col)
    {
        if (!m_keys.remove(Key(row, col))) return false;
        Touch();
        return true;
    }
    bool Contains(int row, int col) const { return m_keys.contains(Key(row, col)); }
    void Clear()
    {
        m_keys.clear();
        Touch();
    }
    // Changes with every change of the contents and is never reused, by
    // this set or any other (a copy carries the contents with it), so an
    // equal version means the same keys as when it was read.
    std::uint64_t Version() const { return m_version; }
    void Reserve(qsizetype n) { m_keys.reserve(n); }
    qsizetype size() const { return m_keys.size(); }
    bool empty() const { return m_keys.isEmpty(); }

    // Iterates over the selected cells as CCellID, in no particular order.
    class const_iterator {
    public:
        explicit const_iterator(QSet<std::uint64_t>::const_iterator it) : m_it(it) {}
        CCellID operator*() const { return CellOf(*m_it); }
        const_iterator& operator++() { ++m_it; return *this; }
        bool operator!=(const const_iterator& other) const { return m_it != other.m_it; }
        bool operator==(const const_iterator& other) const { return m_it == other.m_it; }
    private:
        QSet<std::uint64_t>::const_iterator m_it;
    };
    const_iterator begin() const { return const_iterator(m_keys.cbegin()); }
    const_iterator end() const { return const_iterator(m_keys.cend()); }

private:
    void Touch()
    {
        static std::atomic<std::uint64_t> s_versions{0};
        m_version = ++s_versions;
    }

    QSet<std::uint64_t> m_keys;
    std::uint64_t m_version = 0;
};
