// Several passes at once. A pass's row i needs of the pass before it only
// the signs of row i and the reversed spins of rows i and i + 1 (row n's
// all of it), so pass p + 1 can take row i as soon as pass p is done with
// row i + 1. The passes thus sweep the lattice together, each a few rows
// behind the one before, and a row's fields, constants and spins come
// from memory once for all of them, then from the caches.
//
// Three spin buffers suffice: pass p writes row i's reversals over the
// spins pass p - 2 started from, which pass p - 3 (as its reversals) last
// reads at row i + 1 and pass p - 2 at row i, both done by the time pass
// p - 1 is done with row i + 1.
// Row n under edge copy is the exception: it reads rows 1 and 2 as the
// pass reversed them, long after, so each pass keeps a copy of those two.
// Under periodic edges row 1 reads row n as the pass before left it: the
// passes cannot overlap there and run one after the other.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "engine/parallel_relaxation.h"

namespace ebsim {

namespace {

// Rows a pass may run ahead of the one after it: at least two, or that one
// could not go on.
constexpr int kLead = 3;
// Passes in one sweep over the lattice. Within kLead of each other they
// span about 50 rows, whose state (14 bytes a site) the shared cache holds
// up to a side of about 40,000; more passes gained nothing measurable here.
constexpr int kPassesAhead = 16;

}  // namespace

struct alignas(64) ParallelRelaxation::WavePass {
  PassBuffers buffers{};
  PassConstants constants{};
  Branch branch = Branch::Descending;
  std::int8_t* firstRows = nullptr;  // rows 1 and 2 after the reversals
  RowChange change;
  // The rows done, in order, and the rows a member has taken on: one more
  // while a member works on a row.
  std::atomic<int> rowsDone{0};
  std::atomic<int> rowsTaken{0};
};

int ParallelRelaxation::PassesAhead() const {
  return rule_.Kind() == Boundary::Periodic || n_ < 3 ? 1 : kPassesAhead;
}

void ParallelRelaxation::RelaxAhead(std::span<const double> H, std::span<const Branch> branches,
                                    std::span<PassCounts> counts) {
  const std::size_t count = H.size();
  if (count == 1 || PassesAhead() == 1) {
    for (std::size_t p = 0; p < count; ++p) {
      ParallelPass(H[p], branches[p]);
      counts[p] = PassCounts{spinSum_, flips_};
    }
    return;
  }
  std::vector<WavePass> passes(count);
  firstRows_.resize(count * 2 * static_cast<std::size_t>(n_));
  for (std::size_t p = 0; p < count; ++p) {
    const int at = static_cast<int>((static_cast<std::size_t>(current_) + p) % 3);
    const bool even = p % 2 == 0;
    WavePass& pass = passes[p];
    pass.buffers = PassBuffers{spins_[at].data(), spins_[(at + 1) % 3].data(),
                               even ? previousSign_.data() : latestSign_.data(),
                               even ? latestSign_.data() : previousSign_.data()};
    pass.constants = ConstantsFor(H[p]);
    pass.branch = branches[p];
    pass.firstRows = firstRows_.data() + p * 2 * static_cast<std::size_t>(n_);
  }
  pool_->Run([&](int) { WaveMember(passes); });
  for (std::size_t p = 0; p < count; ++p) {
    spinSum_ += passes[p].change.change;
    flips_ = passes[p].change.flips;
    counts[p] = PassCounts{spinSum_, flips_};
    Advance(H[p]);
  }
  if (count % 2 == 1) std::swap(previousSign_, latestSign_);
  sitesDone_ = lattice_.Index(n_, n_) + 1;
}

// Every member of the team takes the next row of whichever pass may go on,
// the last pass first: row i of pass p once pass p is done with row i - 1
// (a pass's rows go one at a time, in order), pass p - 1 with row i + 1
// (all rows, for row n), and pass p + 1 no more than kLead rows behind, so
// that the passes stay within a few rows of each other. A member slowed by
// the machine thus holds up none of the others.
void ParallelRelaxation::WaveMember(std::span<WavePass> passes) {
  const int count = static_cast<int>(passes.size());
  std::atomic<int>& lastDone = passes.back().rowsDone;
  for (int idle = 0; lastDone.load(std::memory_order_acquire) < n_;) {
    bool took = false;
    for (int p = count - 1; p >= 0 && !took; --p) {
      WavePass& pass = passes[static_cast<std::size_t>(p)];
      int done = pass.rowsDone.load(std::memory_order_acquire);
      const int i = done + 1;
      if (i > n_) continue;
      if (p > 0 && passes[static_cast<std::size_t>(p - 1)].rowsDone.load(std::memory_order_acquire) < std::min(i + 1, n_))
        continue;
      if (p + 1 < count && i > passes[static_cast<std::size_t>(p + 1)].rowsDone.load(std::memory_order_acquire) + kLead)
        continue;
      if (!pass.rowsTaken.compare_exchange_strong(done, i, std::memory_order_acq_rel)) continue;
      WaveStep(pass, i);
      pass.rowsDone.store(i, std::memory_order_release);
      took = true;
    }
    if (took) {
      idle = 0;
    } else if (++idle < 4000) {
      __builtin_ia32_pause();
    } else {
      std::this_thread::yield();
    }
  }
}

// Row i of a pass: its reversals, then its new signs.
void ParallelRelaxation::WaveStep(WavePass& pass, int i) {
  const PassBuffers& b = pass.buffers;
  pass.change += ReverseRow(i, pass.branch, b);
  const bool copied = rule_.Kind() == Boundary::EdgeCopy;
  if (copied && i == 2) std::memcpy(pass.firstRows, b.after, 2 * static_cast<std::size_t>(n_));
  // Row n reads only rows 1 and 2, all of them as reversed.
  const std::int8_t* after = copied && i == n_ ? pass.firstRows : b.after;
  EvaluateRow(i, b.before, after, b.older, pass.constants);
}

}  // namespace ebsim
