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
