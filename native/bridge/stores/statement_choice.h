#pragma once

namespace olvex {

// Which statements a store reader runs. The reference statements define every result; a fast
// statement returns exactly the same rows in the same order at a cost bounded by what it
// returns, and a reader takes it only where the store lets it promise that. `reference` exists
// for the tests and benchmarks that compare the two.
enum class StatementChoice { fastest, reference };

}  // namespace olvex
