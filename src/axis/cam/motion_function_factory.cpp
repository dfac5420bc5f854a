// The cam area's factory of motion functions: every kind but the spline,
// which the segment builds from its points.
#include "axis/cam/laws/linear_law.h"
#include "axis/cam/laws/polynomial_laws.h"
#include "axis/cam/laws/sinusoidal_laws.h"
#include "runtime/services/fatal.h"

namespace {
namespace motion_function_factory_detail {

// Creates a law whose constructor can raise. The creator builds the object inside the block
// allocated here, and on failure leaves the raised code in the local record. That record is
// separate from the block, so the code can still be read after the block is freed.
template <class T>
HRESULT CreateThroughCreator(MotionFunctionCreator create, MotionFunction** out) {
    void* memory = MemAllocOrRaise(sizeof(T));
    MotionFunctionFactory factory{0};
    if (!create(memory, factory)) {
        MemFree(memory);
        RaiseFatal(factory.raisedCode);
    }
    *out = static_cast<T*>(memory);
    return S_OK_;
}

// For laws built by an ordinary new expression. MotionFunction's operator new takes the memory
// from MemAllocOrRaise, the same source as above, so DestroyMotionFunction can free laws from
// either path.
template <class T>
HRESULT CreatePlain(MotionFunction** out) {
    *out = new T();
    return S_OK_;
}

}  // namespace motion_function_factory_detail
}  // namespace

HRESULT CreateMotionFunction(MotionFunctionType type, MotionFunction** out) {
    using namespace motion_function_factory_detail;
    // Checked once here because both helpers write through out without a test.
    if (!out) return E_POINTER_;
    switch (type) {
        case MotionFunctionType::Linear: return CreatePlain<LinearMotionFunction>(out);
        case MotionFunctionType::Polynom3: return CreatePlain<Polynom3Function>(out);
        case MotionFunctionType::Polynom5:
            return CreateThroughCreator<Polynom5Function>(CreatePolynom5Function, out);
        case MotionFunctionType::Polynom7:
            return CreateThroughCreator<Polynom7Function>(CreatePolynom7Function, out);
        case MotionFunctionType::Sinusoid: return CreatePlain<SinusoidFunction>(out);
        case MotionFunctionType::SinusoidCombi: return CreatePlain<SinusoidCombiFunction>(out);
        case MotionFunctionType::BestSinusoid: return CreatePlain<BestSinusoidFunction>(out);
        case MotionFunctionType::ModSinusoid: return CreatePlain<ModSinusoidFunction>(out);
        case MotionFunctionType::HarmonicCombi: return CreatePlain<HarmonicCombiFunction>(out);
        case MotionFunctionType::AccTrapezoid: return CreatePlain<AccTrapezoidFunction>(out);
        // Undefined, CubicSpline and any value outside the enum end here, with *out left
        // unwritten.
        default: return kHrMotionFunctionType;
    }
}
