// A map from name texts to data-type entries: a left-leaning red-black tree.
// Keys are ordered bytewise over the shorter length, the shorter key first
// when they agree. Keys of up to 8 bytes (NUL included) live in the node.
#pragma once

#include <cstdint>

class SortedNameMap {
public:
    struct Node {
        Node* left;
        Node* right;
        char* key;           // points at inlineKey for short keys
        uint32_t keyLength;  // including the NUL
        uint32_t keyCapacity;
        char inlineKey[8];
        void* value;
        uint8_t red;
    };

    struct FindResult {
        bool found;
        Node* node;     // the node found
        Node* greater;  // the nearest node with a greater key
    };

    struct InsertResult {
        Node* node;
        bool existed;
    };

    SortedNameMap() = default;
    SortedNameMap(const SortedNameMap&) = delete;
    SortedNameMap& operator=(const SortedNameMap&) = delete;
    ~SortedNameMap() { Destroy(); }

    FindResult Find(const char* key) const;
    // A new node carries no value yet. An empty key raises 0xE8910204, a
    // failed allocation 0xE8910102.
    InsertResult Insert(const char* key);
    // The in-order successor, null after the last.
    Node* Next(const Node* node) const;
    Node* First() const;
    void Destroy();

    uint32_t Count() const { return count_; }
    const Node* Root() const { return root_; }

    // Negative, 0 or positive as a orders before, with or after b.
    static int Compare(const char* a, uint32_t aLength, const char* b, uint32_t bLength);

private:
    Node* InsertAt(Node* node, const char* key, uint32_t length, InsertResult& result);
    void FreeTree(Node* node);

    uint32_t count_ = 0;
    Node* root_ = nullptr;
};
