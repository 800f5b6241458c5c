/*
 * Rates one candidate f0 against the weighted peak list. eval_f0_cand picks the path cost, the
 * weighted mean of the spacing and prime-harmonic costs, or the default cost, in that order of
 * precedence. The costs divide peak frequencies by f0 and rely on the list being in ascending
 * frequency, which lets them stop early and leave low entries behind. An entry the cursor has
 * passed is lost to later, higher candidates, so a cost may skip only what those cannot use
 * either.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/analysis/f0/f0_candidates.h"

namespace trv_2_99_115 {

namespace {

// Without this, a cost of minus infinity would win over all other candidates.
float coutFini(float cost) {
  return std::isfinite(cost) ? cost : 1.f;
}

// True up to 3, for 5 and 7, and for numbers with no factor 2, 3, 5 or 7: 11 and 13 pass, 9 does
// not, and 121 = 11 * 11 does.
bool estPremierLike(long k) {
  if (k <= 3 || k == 5 || k == 7) return true;
  return k % 2 != 0 && k % 3 != 0 && k % 5 != 0 && k % 7 != 0;
}

// 1 / ln(10) in single precision.
const float kInvLn10 = static_cast<float>(1.0 / std::log(10.0));

// The weighting law of a frequency; 0 where it is not finite.
float poidsFrequence(const F0State& state, float x) {
  // With wfexp 0.5 and erbfreq 0, 400 Hz weighs 0.05; a positive erbfreq makes the weight fall
  // faster still with frequency.
  const double power = std::pow(static_cast<double>(x), -static_cast<double>(state.wfexp));
  double w = power;
  if (state.erbfreq > 0.f) {
    const float band = x + state.erbfreq;
    w = power * 21.399999618530273 * static_cast<double>(kInvLn10) / static_cast<double>(band);
  }
  const float result = static_cast<float>(w);
  return std::isfinite(result) ? result : 0.f;
}

// Sums three penalties: weight left off the harmonics, unevenness between neighbouring harmonics,
// and energy sitting at high harmonic numbers. One pass picks one peak per harmonic and adds it to
// the sums when the next harmonic begins.
float cout_defaut(const F0State& state, float f, const F0WeightedPeak*& cursor,
                  const F0WeightedPeak* end, float somme_w, float inv_somme_w, float norme_cg,
                  float fac) {
  const float mW = state.poids_M;
  const float eW = state.poids_E;
  // The third weight is what the first two leave of 1: 0.26 and 0.14 leave 0.6.
  const float gW = mW + eW > 1.f ? 0.f : 1.f - mW - eW;
  const float bound = 0.5f * f;
  while (cursor != end && cursor->freq < bound) ++cursor;
  if (cursor == end) return mW + eW + gW;

  const float invF = 1.f / f;
  const F0WeightedPeak* e = cursor;
  float r = e->freq * invF;
  long h = std::lrint(r);
  // u is the amplitude of the harmonic before; a series that starts above harmonic 1 starts from
  // 0.
  float u = h <= 1.1 ? 1.f : 0.f;
  float ref = 1.f;
  float loceval = 0.f, seqlen = 0.f, sumA2 = 0.f, sumamp = 0.f, irr = 0.f;
  bool hasBest = true;
  float rb = r, b = e->w;
  // The merit favours a strong peak near the harmonic, 1 on it and 0 halfway to the next (ratio
  // 2.1 gives 0.8), and charges its distance from the running level ref.
  float bestMerit =
      e->w * mW * (1.f - 2.f * std::fabs(r - static_cast<float>(h))) - std::fabs(ref - e->w) * eW;
  for (++e; e != end; ++e) {
    r = e->freq * invF;
    const float w = e->w;
    float hf = static_cast<float>(h);
    if (r > hf + 0.5f) {
      if (hasBest) {
        if (hf > 1.5f) irr += std::fabs(b - u);
        sumamp += 2.f * b;
        ref = (u + b) * 0.5f;
        loceval += (1.f - 2.f * std::fabs(rb - hf)) * b;
        seqlen += hf * hf * b * b;
        sumA2 += b * b;
      }
      const long hn = std::lrint(r);
      // A skipped harmonic counts as amplitude 0: going from 2 to 4 adds the drop from b here and
      // the rise from 0 when 4 is closed.
      if (static_cast<double>(hn) > static_cast<double>(h) + 1.1) {
        irr += b;
        u = 0.f;
      } else {
        u = b;
      }
      h = hn;
      hf = static_cast<float>(h);
      // With no best yet, the peak that opened this harmonic is taken below even if its merit is
      // negative.
      hasBest = false;
      bestMerit = 0.f;
    }
    const float merit = w * mW * (1.f - 2.f * std::fabs(r - hf)) - std::fabs(ref - w) * eW;
    if (!hasBest || merit > bestMerit) {
      hasBest = true;
      bestMerit = merit;
      rb = r;
      b = w;
    }
  }
  const float hf = static_cast<float>(h);
  float lastMatch = 0.f;
  if (hasBest) {
    if (hf > 1.5f) irr += std::fabs(b - u);
    sumamp += 2.f * b;
    seqlen += hf * hf * b * b;
    sumA2 += b * b;
    // The series is taken to fall to 0 after its last harmonic.
    irr += b;
    lastMatch = b * (1.f - 2.f * std::fabs(rb - hf));
  } else if (seqlen > 0.f || sumamp > 0.f || loceval > 0.f) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "eval_f0_cand::pbest is zero at the end of the evll loop\nbut evaluation "
                  "indicateors have been filled seqlen %f sumamp %f loceval %f\n"
                  "please report this fault with the estimator's parameters\n",
                  seqlen, sumamp, loceval);
    throw std::logic_error(text);
  }
  // somme_w covers the whole list, so peaks left behind by the cursor count as unexplained and
  // raise the cost of high candidates.
  const float match = inv_somme_w * mW * (somme_w - loceval - lastMatch);
  const float smooth = sumamp > 0.f ? eW * fac * irr / sumamp : eW;
  // The root mean square harmonic number, weighted by squared amplitude: equal peaks at 1 and 2
  // give sqrt(5 / 2) = 1.58. This works against subharmonics, which explain the same peaks with
  // higher numbers.
  const float gravity =
      sumA2 > 0.f
          ? gW * norme_cg * static_cast<float>(std::sqrt(static_cast<double>(seqlen / sumA2)))
          : gW;
  return match + smooth + gravity;
}

}  // namespace

// Pairs each peak with its best partner about one f0 higher and sums the products of their
// weights. Two peaks of weight 1 spaced exactly f0 give a sum of 1 and, with weight 1 / 2, a cost
// of 0.5.
float cout_freq_diff_stat(const F0State& /*state*/, float f0, const F0WeightedPeak*& cursor,
                          const F0WeightedPeak* end, float weight) {
  if (cursor == end) return 1.f;
  const float bound = 0.7f * f0;
  while (cursor != end && cursor->freq < bound) ++cursor;
  if (cursor == end) return 1.f;
  const float inv = 1.f / f0;
  float sum = 0.f;
  for (const F0WeightedPeak* e = cursor; e + 1 < end; ++e) {
    const float re = e->freq * inv;
    float best = 0.f;
    for (const F0WeightedPeak* g = e + 1; g != end; ++g) {
      const float rg = g->freq * inv;
      if (rg < re + 0.5f) continue;
      if (rg > re + 1.5f) break;
      // Spacings of 0.9 and 1.1 f0 both give 0.9.
      const float closeness = std::max(0.f, 1.f - std::fabs(1.f - std::fabs(re - rg)));
      best = std::max(best, g->w * closeness);
    }
    sum += e->w * best;
  }
  return coutFini(1.f - std::sqrt(sum) * weight);
}

// Walks the peaks once: base gathers those near a prime-like harmonic, neg those between
// harmonics, and each is raised to the power p as a group before it enters the total.
float cout_iprimes(const F0State& state, float f0, const F0WeightedPeak*& cursor,
                   const F0WeightedPeak* end, float weight) {
  const double p = 0.5 / static_cast<double>(state.pre_process_exp);
  float total = 0.f, norm = 0.f, base = 0.f, neg = 0.f;
  long next = 1;
  const float inv = 1.f / f0;
  for (const F0WeightedPeak* e = cursor; e != end; ++e) {
    const float h = e->freq;
    float l = h * inv;
    const float m = std::nearbyint(l);
    const long mi = static_cast<long>(m);
    // Each prime-like number passed enters the norm, with or without a peak, so missing harmonics
    // lower the result: after harmonic 1, a peak at 5 brings in 2, 3 and 5.
    for (long k = next; k <= mi; ++k) {
      if (!estPremierLike(k)) continue;
      const float t = poidsFrequence(state, static_cast<float>(k) * f0);
      norm += t * t;
      total += static_cast<float>(std::pow(static_cast<double>(base), p));
      base = 0.f;
    }
    next = mi + 1;
    // Moves ratios under 0.5 into 0.25 to 0.5 (0.1 becomes 0.3), where they count against f0;
    // otherwise a very low peak would seem to sit on harmonic 0.
    if (l < 0.5f) l = (l + 0.5f) * 0.5f;
    const float o = std::fabs(l - std::floor(0.5f + l));
    float t;
    // t is 1 on a harmonic, 0 a quarter away and -1 halfway between two; under ratio 0.75 it falls
    // only to -0.5.
    if (o <= 0.25f)
      t = 1.f - 16.f * o * o;
    else if (l >= 0.75f)
      t = 16.f * (o - 0.5f) * (o - 0.5f) - 1.f;
    else
      t = 8.f * (o - 0.5f) * (o - 0.5f) - 0.5f;
    if (t < 0.f) {
      neg += poidsFrequence(state, std::max(h, 0.7f * f0)) * t *
             (e->w * state.anti_harmonic_peak_weight);
    } else if (estPremierLike(mi)) {
      if (neg < 0.f) {
        total -= static_cast<float>(std::pow(static_cast<double>(-neg), p));
        neg = 0.f;
      }
      base += t * e->w * poidsFrequence(state, f0 * m);
    }
  }
  if (neg < 0.f) total -= static_cast<float>(std::pow(static_cast<double>(-neg), p));
  if (base > 0.f) total += static_cast<float>(std::pow(static_cast<double>(base), p));
  if (norm > 0.f)
    total = static_cast<float>(static_cast<double>(total) / std::sqrt(static_cast<double>(norm)));
  return coutFini(1.f - total * weight);
}

// Finds the best path by dynamic programming: layer i holds the peaks within max_abs_freq_dif of
// harmonic i, and each node adds its gain to the best-fitting node of the layer before.
float cout_vi(F0State& state, float f0, const F0WeightedPeak*& cursor, const F0WeightedPeak* end,
              float weight) {
  if (cursor == end) return 1.f;
  const float d = state.max_abs_freq_dif;
  const float firstEdge = (1.f - d) * f0;
  while (cursor != end && cursor->freq < firstEdge) ++cursor;
  if (cursor == end) return 1.f;
  const double layers =
      static_cast<double>(std::ceil((end - 1)->freq / f0)) + static_cast<double>(std::ceil(d));
  // The negated tests reject NaN too, before the conversion to int.
  if (!(layers >= 1.0) || !(layers <= 1e7)) return 1.f;
  const int h = static_cast<int>(layers);
  const size_t entries = static_cast<size_t>(end - cursor);
  const double reserve = static_cast<double>(entries) * std::ceil(static_cast<double>(d)) + 2.0 * h;
  std::vector<F0PathNode>& nodes = state.cand_vecteur;
  nodes.clear();
  // The store grows when a pass needs more nodes than this; the reservation itself is bounded.
  if (reserve > 0.0) nodes.reserve(static_cast<size_t>(std::min(reserve, 1048576.0)));

  const float invF = 1.f / f0;
  const float invStd = 1.f / state.df_std;
  float m = 0.f;
  // Nodes refer to each other by index, since growing the store may move them.
  size_t prevStart = 0, prevEnd = 0;
  const F0WeightedPeak* s = cursor;
  for (int i = 1; i <= h; ++i) {
    const float fi = static_cast<float>(i);
    // With d 0.9, layer 1 spans 0.1 to 1.9 f0 and layer 2 1.1 to 2.9, so a peak at 1.5 f0 enters
    // both; s therefore stops at the layer's lower edge, not after its last peak.
    const float lower = (fi - d) * f0;
    while (s != end && s->freq < lower) ++s;
    const size_t layerStart = nodes.size();
    if (i == 1) {
      nodes.push_back(F0PathNode{-1, 0.f, 1.f, 0.f});
      m = 0.f;
    } else {
      float best = 0.f;
      size_t bestIndex = prevStart;
      for (size_t q = prevStart; q < prevEnd; ++q) {
        if (nodes[q].cumul > best) {
          best = nodes[q].cumul;
          bestIndex = q;
        }
      }
      m = best;
      // A weightless node carries the best sum over a harmonic without a peak; its weight of 0
      // cancels the pair term of the next step.
      nodes.push_back(F0PathNode{static_cast<int>(bestIndex), best, fi, 0.f});
    }
    const float upper = (fi + d) * f0;
    const float invI2 = 1.f / (fi * fi);
    for (const F0WeightedPeak* e = s; e != end && e->freq <= upper; ++e) {
      const float n = e->freq * invF;
      const float o = std::max(0.f, 1.f - std::fabs(n - fi)) * e->w;
      if (i == 1) {
        nodes.push_back(F0PathNode{-1, o, n, e->w});
        m = std::max(m, o);
        continue;
      }
      int previous = static_cast<int>(prevStart);
      for (size_t q = prevStart; q < prevEnd; ++q) {
        const F0PathNode& pq = nodes[q];
        // Weights of 1 exactly on harmonics 1 and 2, with df_std 0.3, give 3.33 for the pair, 0.25
        // for the peak and 1 carried over: 4.58.
        const float sq =
            pq.poids * invStd * o * std::max(0.f, 1.f - std::fabs(1.f - std::fabs(n - pq.rang))) +
            o * o * invI2 + pq.cumul;
        if (sq > m) {
          m = sq;
          previous = static_cast<int>(q);
        }
      }
      // m is not reset between the peaks of a layer, so after the last layer it holds the best
      // total.
      nodes.push_back(F0PathNode{previous, m, n, e->w});
    }
    prevStart = layerStart;
    prevEnd = nodes.size();
  }
  return coutFini(1.f - std::sqrt(0.5f * m) * weight);
}

float eval_f0_cand(F0State& state, float f0, const F0WeightedPeak*& cursor,
                   const F0WeightedPeak* end, float somme_w, float inv_somme_w, float inv_norme_w2,
                   float norme_cg, float fac) {
  if (state.mode_vi) return cout_vi(state, f0, cursor, end, inv_somme_w);
  if (state.use_diff_stat || state.use_iprimes) {
    const float wd = state.diff_stat_weight;
    const float wi = state.iprimes_weight;
    const bool spacing = state.use_diff_stat && wd > 0.f;
    const bool primes = state.use_iprimes && wi > 0.f;
    const F0WeightedPeak* start = cursor;
    float dTerm = 0.f, iTerm = 0.f, v = 0.f;
    if (spacing) {
      dTerm = wd * cout_freq_diff_stat(state, f0, cursor, end, inv_somme_w);
      v += wd;
    }
    if (primes) {
      // The prime cost needs the peaks under 0.7 f0 that the spacing cost has just skipped, so it
      // starts from the saved position.
      const F0WeightedPeak* from = start;
      iTerm = wi * cout_iprimes(state, f0, from, end, inv_norme_w2);
      v += wi;
    }
    // Rewinds so that the next candidate's prime cost still sees those low peaks.
    if (spacing && primes) cursor = start;
    if (!(v > 0.f)) return 1.f;
    // Costs 0.5 and 0.1 with weights 1 and 3 give 0.8 / 4 = 0.2.
    return coutFini((dTerm + iTerm) / v);
  }
  return coutFini(cout_defaut(state, f0, cursor, end, somme_w, inv_somme_w, norme_cg, fac));
}

}  // namespace trv_2_99_115
