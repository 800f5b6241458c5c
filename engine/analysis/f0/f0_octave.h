#pragma once

// The octave check of the f0 estimator's histogram mode. Every peak votes for its subharmonics,
// so a voice with faint components between its harmonics (at f0/2 and its odd multiples, 20 to
// 30 dB down, as a slightly irregular glottal source gives) can win the candidate an octave (or
// a twelfth) below its f0, whose even harmonics (every third) are the voice's own; a breathy high
// voice, whose noise between the partials the many harmonics of a low candidate take up, wins
// candidates down to a seventh of its f0. A sound whose fundamental lies well under a strong
// second partial (a sung /a/ near 440 Hz, whose second partial meets the first formant) holds
// the same few components off the series of twice its f0, but as partials: they stand out of
// that series' spectrum, and its fundamental is no faint component under the partial that leads
// the sound.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// f0 itself, or k f0 (2 <= k <= 12, repeatedly, within f0_maximum) while, over the first eight
// harmonics of k f0, the peaks near harmonics of f0 that are not harmonics of k f0 lie beside
// the harmonic series of k f0 rather than being partials of f0. They do where they hold less
// than a tenth of the energy (10 dB) of those on it and lie as faint components do: each of
// them up to the third harmonic of k f0 under the harmonics of k f0 on both sides of it, and f0
// itself more than 16 dB under k f0. Placed as partials but holding less than 1.5 % of the
// energy (18 dB), they are a rough voice's faint subharmonics or the odd partials of a vowel or
// an ensemble whose formants lie on its even ones, which a frame does not tell apart: they are
// partials where the last frame read without such components, within a window's length (the
// time set by F0::setFrameTime), read f0, faint components otherwise; at the top of the range
// they are read as below. They do too where they are not steady, and
// either hold less than a tenth of the energy or, whatever energy they hold, leave every
// component from f0 up to k f0 10 dB under the partial at k f0: the frame's waveform (read from
// `spectrum`, the magnitudes at even indices, up to the highest peak frequency, as an
// autocorrelation) repeats over the period of f0 better than over that of k f0 by less than half
// of what they would make it as partials, as the components of a rough voice's uneven periods
// and a breathy voice's noise do. Where it repeats over the period of k f0 better, by a fifth of
// its power, they need only leave those components under the partial at k f0. The multiples are
// tried in the order of the share of the energy they leave off their series, the first that
// passes taken. The new f0 is the amplitude-weighted least-squares fit of the peaks near its
// harmonics. Then f0 / k where the components off the series of f0 are steady partials of it
// (a tone of partials 1, 2, 4 and 6), whose multiples are checked again. A sound at the highest f0
// casts no vote for it, so its candidate is a subharmonic: a k f0 within a quarter tone above
// f0_maximum counts as within it, the strongest peak, when it lies within a quarter tone of
// f0_maximum and on no harmonic of f0, becomes the f0 first, and every fit is held to f0_maximum.
float f0_octave_verifiee(F0State& state, float f0, int nb_pics, const F0Peak* pics,
                         const float* spectrum);

// Whether the frame's harmonic series lies at or above the highest f0, where the estimator can
// only offer a subharmonic of it (its partials vote for no f0 at or above f0_maximum), read only
// where the window holds a period of the lowest f0: no more
// than a twentieth of the peaks' energy, and no peak within 25 dB of the strongest, lies below
// the first partial of the series found, and no half or third of it in the range holds partials
// off its series as the octave check reads them; `f0`, the checked f0 of a result row, fitted to
// the peaks near its harmonics without the range's bound, or the first multiple k f0 whose
// components off its series are no partials of f0 (as the octave check reads them), lies at or
// above f0_maximum; its series (within a twentieth of it of a harmonic) holds four fifths of the
// peaks' energy or more; and the frame's waveform repeats, by 0.6 of its power or more, over its
// period, over the longest multiple of it the window holds three times and over the multiple
// half way to it, where the spectrum carries the window's response: a tone, not noise whose
// peaks fall near a series by chance (noise in a band repeats over a few of its own periods
// only).
bool f0_serie_au_dessus(F0State& state, float f0, int nb_pics, const F0Peak* pics,
                        const float* spectrum);

// The f0 of the frame's harmonic series where it lies below the lowest f0 or within a quarter
// tone above it, where the estimator can offer only a multiple of it or none; 0 otherwise. The
// lowest peak within 20 dB of the strongest lies there, and the series fitted to the peaks near
// its harmonics too; that series (within 8 % of it of a harmonic) holds four fifths of the
// peaks' energy or more; the window holds two periods of it, and the frame repeats over its
// period (and over the multiples of it the window holds three times) by 0.6 of its power or
// more, read over two periods; `f0`, the checked f0 of a result row, is none, the series itself
// (within 3 %), or its second or third partial whose components off the series of that multiple
// are partials of it as the octave check reads them (over two periods).
float f0_serie_basse(F0State& state, float f0, int nb_pics, const F0Peak* pics,
                     const float* spectrum);

// The checked f0 of the result rows against the frame's strongest peak at or above f0_minimum,
// a partial of a voiced frame: a row whose f0 leaves it off its harmonic series (more than 15 %
// of the f0 from every harmonic) takes the f0 of the best-scored row whose series holds it,
// where one does. The histogram's best point under a breathy voice may lie on none of the
// voice's subharmonics, where the noise between its partials lines up with another series.
void f0_series_du_pic_fort(const F0State& state, int nb_pics, const F0Peak* pics, F0Result* res);

}  // namespace trv_2_99_115
