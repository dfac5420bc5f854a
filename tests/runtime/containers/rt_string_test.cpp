/*
 * Exercises RtString and RtWString through their public calls: where the text lives, how large the
 * buffer is, and what is left after a move or a failure. An RtString keeps short text inside the
 * object and goes to the heap at an exact size, while RtWString holds a counted range without a
 * terminator. Container_test_support supplies the allocation counters and the injected failures.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/containers/rt_string.h"
#include "runtime/container_test_support.h"

using namespace container_test;

TEST(RtStringBuffer, InlineUpToSevenCharactersThenExactHeap) {
    struct Case {
        const char* text;
        bool inlineBuffer;
        uint64_t capacity;
    };
    const Case cases[] = {
        {"", true, 8}, {"abc", true, 8}, {"1234567", true, 8}, {"12345678", false, 9}, {"a text of 20 chars..", false, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int64_t before = Allocations();
        RtString s(c.text);
        EXPECT_EQ(s.IsInline(), c.inlineBuffer);
        EXPECT_EQ(s.Capacity(), c.capacity);
        // Length counts the terminator, so the empty string has length 1 and "abc" has 4.
        EXPECT_EQ(s.Length(), std::strlen(c.text) + 1);
        EXPECT_STREQ(s.CStr(), c.text);
        EXPECT_EQ(Allocations() - before, c.inlineBuffer ? 0 : 1);
        if (!c.inlineBuffer) {
            EXPECT_EQ(OrteliaLastAllocSize(), c.capacity);
        }
    }
}

TEST(RtStringBuffer, ReserveAndAppendAreExact) {
    RtString s("abcd");
    s.Reserve(6);  // fits the inline buffer
    EXPECT_TRUE(s.IsInline());
    s.Reserve(10);
    EXPECT_EQ(s.Capacity(), 11u);
    EXPECT_STREQ(s.CStr(), "abcd");
    s.Reserve(10);
    EXPECT_EQ(s.Capacity(), 11u);
    s.Append(RtString("efgh"));
    EXPECT_EQ(s.Capacity(), 11u);  // 8 characters fit
    // Only the first 3 characters are taken: 8 + 3 + 1 for the terminator gives 12.
    s.AppendChars("ijklmnop", 3);
    EXPECT_EQ(s.Capacity(), 12u);  // exactly the 11 characters and the terminator
    EXPECT_STREQ(s.CStr(), "abcdefghijk");
    EXPECT_EQ(s.Length(), 12u);
    s.Append(RtString());
    EXPECT_EQ(s.Length(), 12u);
}

TEST(RtStringBuffer, AppendingItselfSurvivesTheGrowth) {
    RtString s("abcdef");
    s.Append(s);  // grows from the inline buffer
    EXPECT_STREQ(s.CStr(), "abcdefabcdef");
    s.Append(s);  // grows from one heap buffer to another
    EXPECT_STREQ(s.CStr(), "abcdefabcdefabcdefabcdef");
    // The source lies inside the string's own full buffer of 25, so its characters must be read
    // before that buffer is released. Offset 3 yields "defa".
    s.AppendChars(s.CStr() + 3, 4);
    EXPECT_STREQ(s.CStr(), "abcdefabcdefabcdefabcdefdefa");
}

TEST(RtStringMove, HeapSourceHandsOverAndIsLeftEmptyInline) {
    RtString heap("a heap string");
    const char* buffer = heap.CStr();
    RtString target("old heap value");
    target.MoveAssign(heap);
    // The same address shows that the buffer changed owner and no characters were copied.
    EXPECT_EQ(target.CStr(), buffer);
    EXPECT_STREQ(target.CStr(), "a heap string");
    EXPECT_TRUE(heap.IsInline());
    EXPECT_EQ(heap.Length(), 1u);
    EXPECT_EQ(heap.Capacity(), 8u);
    EXPECT_STREQ(heap.CStr(), "");

    RtString small("tiny");
    target.MoveAssign(small);  // frees the heap buffer, copies the inline one
    EXPECT_TRUE(target.IsInline());
    EXPECT_STREQ(target.CStr(), "tiny");
    target.MoveAssign(target);
    EXPECT_STREQ(target.CStr(), "tiny");

    RtString moved(std::move(target));
    EXPECT_STREQ(moved.CStr(), "tiny");
    EXPECT_TRUE(moved.IsInline());
}

TEST(RtStringFailure, LengthOverflowAndAllocationFailureRaise) {
    RtString s("12345678");
    // Adding the terminator to UINT64_MAX would wrap to 0.
    EXPECT_EQ(RaisedCode([&] { s.Reserve(UINT64_MAX); }), kRaiseStringLength);
    // 8 present characters plus UINT64_MAX - 7 also wrap to 0.
    EXPECT_EQ(RaisedCode([&] { s.AppendChars("x", UINT64_MAX - 7); }), kRaiseStringLength);
    // With the terminator this is exactly UINT64_MAX, which still fits the length type, so the
    // allocation is what fails.
    EXPECT_EQ(RaisedCode([&] { s.Reserve(UINT64_MAX - 1); }), kRaiseAllocationFailed);
    {
        FailureInjection fail(0, 1);
        EXPECT_EQ(RaisedCode([&] { s.AppendChars("9", 1); }), kRaiseAllocationFailed);
    }
    EXPECT_STREQ(s.CStr(), "12345678");
    EXPECT_EQ(s.Capacity(), 9u);
    FailureInjection fail(0, 1);
    EXPECT_EQ(RaisedCode([] { RtString t("long enough for the heap"); }), kRaiseAllocationFailed);
}

TEST(RtWString, ExactCopyOfARangeAndDoublingPush) {
    const std::u16string text = u"Wide";
    RtWString w(text.data(), text.data() + text.size());
    EXPECT_EQ(w.Count(), 4u);
    EXPECT_EQ(w.Capacity(), 4u);
    EXPECT_EQ(std::u16string(w.begin(), w.end()), text);
    // The exact buffer of 4 is full, so the push doubles it to 8.
    w.PushBack(u'!');
    EXPECT_EQ(w.Capacity(), 8u);
    RtWString empty(text.data(), text.data());
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Capacity(), 0u);
}
