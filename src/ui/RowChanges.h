#pragma once

#include <QList>

#include <utility>

// How many rows two versions of a list start with and end with in common,
// judged by same(old, new); the common ends never overlap. Between them lies
// what changed: when one side has nothing left there, the other gained or
// lost one block of rows, which a model reports as one insert or remove.
template <typename Row, typename Same>
std::pair<qsizetype, qsizetype> commonEnds(const QList<Row>& before, const QList<Row>& after, Same same)
{
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && same(before[head], after[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           same(before[before.size() - 1 - tail], after[after.size() - 1 - tail]))
        ++tail;
    return {head, tail};
}

// When after is before with one row taken out and put back elsewhere (a
// note renamed and sorted anew), that row's place in before and the place
// it goes to as QAbstractItemModel::beginMoveRows counts it (the row of
// before it goes in front of); {-1, -1} otherwise.
template <typename Row, typename Same>
std::pair<qsizetype, qsizetype> movedRow(const QList<Row>& before, const QList<Row>& after, Same same)
{
    if (before.size() != after.size())
        return {-1, -1};
    const auto [head, tail] = commonEnds(before, after, same);
    const qsizetype end = before.size() - tail; // the rows [head, end) differ
    if (end - head < 2)
        return {-1, -1};
    auto sameRun = [&](qsizetype from, qsizetype to, qsizetype shift) {
        for (qsizetype i = from; i < to; ++i) {
            if (!same(before[i + shift], after[i]))
                return false;
        }
        return true;
    };
    // The first differing row went down to the end of the run...
    if (same(before[head], after[end - 1]) && sameRun(head, end - 1, 1))
        return {head, end};
    // ...or the last one came up to its start.
    if (same(before[end - 1], after[head]) && sameRun(head + 1, end, -1))
        return {end - 1, head};
    return {-1, -1};
}
