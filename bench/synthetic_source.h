// Long keytable sources for the benchmarks: text that reads like a
// technician's work (section comments, header statements, key lines in many
// layers with names, raw bytes and plain text) at any number of lines, so
// the cost of a compilation can be measured against the length of its
// source.
//
// No keyboard holds such a table: the image of a long source is refused for
// its size after both passes, which the benchmarks accept. Every key line
// takes a layer condition no earlier line used for its key, so the lines do
// not replace each other; one line in 32 is faulty on purpose, so listing
// errors is part of the cost, as it is for a real source under work.
#ifndef QDV_BENCH_SYNTHETIC_SOURCE_H_
#define QDV_BENCH_SYNTHETIC_SOURCE_H_

#include <string>

namespace bench {

// The text of a source of exactly `lines` lines, each ending in LF. The same
// count always gives the same text.
std::string SyntheticSource(int lines);

}  // namespace bench

#endif  // QDV_BENCH_SYNTHETIC_SOURCE_H_
