// SSE2 versions of the effect kernels (filled in below as they are written; until then the
// scalar references stand in).
#include "graphics/draw/effect_kernels.h"

namespace tavrin::draw {
const EffectKernels* sse2_effect_kernels() { return nullptr; }
const EffectKernels* avx2_effect_kernels() { return nullptr; }
} // namespace tavrin::draw
