// Sorting the rows of the windows' lists: by a key each list computes for a
// row, or by a comparison of two rows. Every sort is stable, so rows with
// equal keys keep their order, in both directions.
#pragma once

#include <QTreeWidget>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace zul {

// Orders items by key(item), each key computed once; descending turns the
// order round.
template <class T, class TKey> void SortByKey(std::vector<T> &items, TKey key, bool descending)
{
    using TKeyValue = std::decay_t<decltype(key(items.front()))>;
    std::vector<std::pair<TKeyValue, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(key(items[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [descending](const auto &a, const auto &b) {
        return descending ? b.first < a.first : a.first < b.first;
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (auto &k : keys)
        sorted.push_back(std::move(items[k.second]));
    items = std::move(sorted);
}

// The top-level rows of a tree widget, taken out of it in their order.
inline std::vector<QTreeWidgetItem *> TakeTopLevelRows(QTreeWidget *list)
{
    std::vector<QTreeWidgetItem *> rows;
    rows.reserve(static_cast<size_t>(list->topLevelItemCount()));
    while (list->topLevelItemCount() > 0)
        rows.push_back(list->takeTopLevelItem(0));
    return rows;
}

inline void AddTopLevelRows(QTreeWidget *list, const std::vector<QTreeWidgetItem *> &rows)
{
    for (QTreeWidgetItem *row : rows)
        list->addTopLevelItem(row);
}

// Orders a tree widget's top-level rows by key(row).
template <class TKey> void SortTreeRowsByKey(QTreeWidget *list, TKey key, bool descending)
{
    std::vector<QTreeWidgetItem *> rows = TakeTopLevelRows(list);
    SortByKey(rows, key, descending);
    AddTopLevelRows(list, rows);
}

// Orders a tree widget's top-level rows by less(a, b).
template <class TLess> void SortTreeRows(QTreeWidget *list, TLess less)
{
    std::vector<QTreeWidgetItem *> rows = TakeTopLevelRows(list);
    std::stable_sort(rows.begin(), rows.end(), less);
    AddTopLevelRows(list, rows);
}

} // namespace zul
