/*
 * Computes a band's centre as the geometric mean of its two edges.
 */
#include "core/acoustic/material_frequency_band.h"

#include <cmath>

namespace quorvex {

double centerFrequencyHz(MaterialFrequencyBand band) { return std::sqrt(upperEdgeHz(band) * lowerEdgeHz(band)); }

}  // namespace quorvex
