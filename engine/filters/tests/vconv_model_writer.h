#pragma once

// Conversion-model files written by the tests from the file's layout: little-endian int32 and
// float64 fields (version, K, priors, K recognition components {D, mean, covariance row by row},
// K transformation components {N, mean, covariance row by row}).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vconv_model {

class ModelBytes {
 public:
  ModelBytes& i32(std::int32_t v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    return *this;
  }
  ModelBytes& f64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    return *this;
  }
  ModelBytes& f64s(const std::vector<double>& values) {
    for (double v : values) f64(v);
    return *this;
  }
  std::string bytes;
};

// One component of a model: its mean and its covariance (n x n, row by row).
struct ComponentData {
  std::vector<double> mean;
  std::vector<double> covariance;
};

struct ModelData {
  std::int32_t version = 1;
  std::vector<double> priors;
  std::vector<ComponentData> recognition;
  std::vector<ComponentData> transformation;

  std::string bytes() const {
    ModelBytes b;
    b.i32(version).i32(static_cast<std::int32_t>(priors.size())).f64s(priors);
    for (const ComponentData& c : recognition) {
      b.i32(static_cast<std::int32_t>(c.mean.size())).f64s(c.mean).f64s(c.covariance);
    }
    for (const ComponentData& c : transformation) {
      b.i32(static_cast<std::int32_t>(c.mean.size())).f64s(c.mean).f64s(c.covariance);
    }
    return b.bytes;
  }
};

inline std::vector<double> identity(int n, double scale = 1.0) {
  std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) m[static_cast<std::size_t>(i) * n + i] = scale;
  return m;
}

// The regularly spaced LSF set of order n: (k + 1) pi / (n + 1).
inline std::vector<double> regularLsf(int n) {
  std::vector<double> v(n);
  for (int k = 0; k < n; ++k) v[k] = (k + 1) * 3.141592653589793 / (n + 1);
  return v;
}

// A one-component model whose regression maps every LSF set x of order T to x + shift: the
// recognition component (gain and T LSFs, identity covariance) sits at the regular set, the joint
// covariance is [[I, I], [I, v I]] (regression matrix I; v = 2 unless given: 1 for a model of one
// voice as its own source and target) and the target mean is the source mean moved by `shift`.
inline ModelData shiftModel(int T, double shift, double targetVariance = 2.0) {
  ModelData m;
  m.priors = {1.0};
  ComponentData reco;
  reco.mean = regularLsf(T);
  reco.mean.insert(reco.mean.begin(), 0.1);
  reco.covariance = identity(T + 1);
  m.recognition.push_back(reco);
  ComponentData transfo;
  transfo.mean = regularLsf(T);
  for (double x : regularLsf(T)) transfo.mean.push_back(x + shift);
  const int n = 2 * T;
  transfo.covariance.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < T; ++i) {
    transfo.covariance[static_cast<std::size_t>(i) * n + i] = 1.0;
    transfo.covariance[static_cast<std::size_t>(i) * n + T + i] = 1.0;
    transfo.covariance[static_cast<std::size_t>(T + i) * n + i] = 1.0;
    transfo.covariance[static_cast<std::size_t>(T + i) * n + T + i] = targetVariance;
  }
  m.transformation.push_back(transfo);
  return m;
}

}  // namespace vconv_model
