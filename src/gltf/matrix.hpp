// glTF's 4x4 matrices as plain arrays, for the physics mapping and the import's node tree alike.
#pragma once

#include <array>
#include <cstddef>

namespace gmf::gltfmatrix {

using Matrix = std::array<double, 16>;  // glTF's: column-major, column vectors

inline Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += a[size_t(k * 4 + r)] * b[size_t(c * 4 + k)];
      m[size_t(c * 4 + r)] = v;
    }
  return m;
}

}  // namespace gmf::gltfmatrix
