// A scratch stack of N frame states for forward chains: a push copies the
// leading part of the top state into the next slot and moves the top up;
// at the last slot a push does nothing, so the chain goes on working there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/frames/geometry_types.h"

template <std::size_t N>
struct FrameStack {
    FrameState slots[N];
    uint32_t top;

    FrameState& Top() { return slots[top < N ? top : N - 1]; }
};

using FrameStack5 = FrameStack<5>;

namespace frame_stack_detail {
// Copies pose and the first `orders` twists; returns false at the last slot.
template <std::size_t N>
inline FrameStack<N>& PushLeading(FrameStack<N>& stack, int orders) {
    if (stack.top + 1 >= N) return stack;
    const FrameState& from = stack.slots[stack.top];
    FrameState& to = stack.slots[stack.top + 1];
    to.pose = from.pose;
    if (orders >= 1) to.vel = from.vel;
    if (orders >= 2) to.acc = from.acc;
    ++stack.top;
    return stack;
}
}  // namespace frame_stack_detail

template <std::size_t N>
inline FrameStack<N>& PushFrameStackPos(FrameStack<N>& stack) { return frame_stack_detail::PushLeading(stack, 0); }
template <std::size_t N>
inline FrameStack<N>& PushFrameStackPosVel(FrameStack<N>& stack) { return frame_stack_detail::PushLeading(stack, 1); }
template <std::size_t N>
inline FrameStack<N>& PushFrameStackPosVelAcc(FrameStack<N>& stack) {
    return frame_stack_detail::PushLeading(stack, 2);
}

inline FrameStack5& PushFrameStack5Pos(FrameStack5& stack) { return PushFrameStackPos(stack); }
inline FrameStack5& PushFrameStack5PosVel(FrameStack5& stack) { return PushFrameStackPosVel(stack); }
inline FrameStack5& PushFrameStack5PosVelAcc(FrameStack5& stack) { return PushFrameStackPosVelAcc(stack); }
