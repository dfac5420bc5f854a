#include "runtime/module/movarin_function_blocks.h"

namespace {

// Main ids. The last two are kept only in masked form: stored value XOR mask.
constexpr FunctionId kNotSupportedCommandId = {
    {0x6B, 0x1F, 0x4C, 0x02, 0xD8, 0x73, 0x45, 0x9E, 0xA1, 0x3B, 0x57, 0xC4, 0x0E, 0x92, 0x68, 0x2D}};
constexpr FunctionId kFailProcessCommandStored = {
    {0x91, 0xE4, 0x27, 0x5D, 0x0A, 0xB3, 0x6C, 0x18, 0xF5, 0x40, 0x8E, 0x23, 0x7A, 0xD1, 0x36, 0xC9}};
constexpr FunctionId kFailProcessCommandMask = {
    {0x2E, 0x77, 0x90, 0xA4, 0x13, 0x5B, 0xC8, 0x61, 0x0D, 0xF2, 0x39, 0x84, 0xE6, 0x1A, 0x4F, 0xB0}};
constexpr FunctionId kForceGroupErrorStored = {
    {0x47, 0xC2, 0x85, 0x3E, 0xB9, 0x10, 0xDA, 0x6F, 0x28, 0x9D, 0x54, 0xE1, 0x03, 0x7C, 0xAB, 0x16}};
constexpr FunctionId kForceGroupErrorMask = {
    {0xD5, 0x08, 0x6A, 0xF1, 0x44, 0x2C, 0x97, 0xB3, 0x5E, 0x61, 0xC0, 0x1D, 0x8A, 0xE7, 0x32, 0x79}};

// The blocks' bodies come with the command objects; until then every call
// leaves the instance as it is.
void NotSupportedCommandMain(void*) {}
void NotSupportedCommandInit(void*) {}
void NotSupportedCommandExit(void*) {}
void FailProcessCommandMain(void*) {}
void FailProcessCommandInit(void*) {}
void FailProcessCommandExit(void*) {}
void ForceGroupErrorMain(void*) {}
void ForceGroupErrorInit(void*) {}
void ForceGroupErrorExit(void*) {}

}  // namespace

const FunctionBlock kZn5TestNotSupportedCommandBlock = {
    &kNotSupportedCommandId, nullptr, &NotSupportedCommandMain, &NotSupportedCommandInit, &NotSupportedCommandExit,
    KV_FUNCTION_BLOCK_EXPORTS(Zn5Test_NotSupportedCommand)};
const FunctionBlock kZn5TestFailProcessCommandBlock = {
    &kFailProcessCommandStored, &kFailProcessCommandMask, &FailProcessCommandMain, &FailProcessCommandInit,
    &FailProcessCommandExit, KV_FUNCTION_BLOCK_EXPORTS(Zn5Test_FailProcessCommand)};
const FunctionBlock kFbMcForceGroupErrorBlock = {
    &kForceGroupErrorStored, &kForceGroupErrorMask, &ForceGroupErrorMain, &ForceGroupErrorInit, &ForceGroupErrorExit,
    KV_FUNCTION_BLOCK_EXPORTS(FB_McForceGroupError)};
