// For gather kernels that read a row's vectors with plain unaligned loads: the line-aligned reading of
// gather_sweep-inl.h is switched off, and these stand in for its hooks. Include inside the per-target
// namespace after defining Vec and Load, just before gather_sweep-inl.h.

constexpr bool kAlignedLoads = false;
struct Phase {
  int64_t shift = 0;
};
inline Phase PhaseOf(const float*) {
  return {};
}
inline Vec LoadLine(const float* p) {
  return Load(p);
}
inline Vec LeftOf(Vec a, Vec, const Phase&) {
  return a;
}
inline Vec RightOf(Vec a, Vec, const Phase&) {
  return a;
}
