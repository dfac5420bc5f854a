#include "pex/support/sorted_name_map.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {

using Node = SortedNameMap::Node;

bool IsRed(const Node* n) { return n && n->red; }

Node* RotateLeft(Node* h) {
    Node* x = h->right;
    h->right = x->left;
    x->left = h;
    x->red = h->red;
    h->red = 1;
    return x;
}

Node* RotateRight(Node* h) {
    Node* x = h->left;
    h->left = x->right;
    x->right = h;
    x->red = h->red;
    h->red = 1;
    return x;
}

void FlipColours(Node* h) {
    h->red = !h->red;
    h->left->red = !h->left->red;
    h->right->red = !h->right->red;
}

// Key texts are compared without their NULs.
int CompareNode(const char* key, uint32_t length, const Node* n) {
    return SortedNameMap::Compare(key, length, n->key, n->keyLength - 1);
}

}  // namespace

int SortedNameMap::Compare(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    int c = std::memcmp(a, b, std::min(aLength, bLength));
    if (c != 0) return c;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

SortedNameMap::FindResult SortedNameMap::Find(const char* key) const {
    FindResult result{false, nullptr, nullptr};
    if (!key) return result;
    uint32_t length = static_cast<uint32_t>(std::strlen(key));
    for (Node* n = root_; n;) {
        int c = CompareNode(key, length, n);
        if (c == 0) {
            result.found = true;
            result.node = n;
            return result;
        }
        if (c < 0) {
            result.greater = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return result;
}

Node* SortedNameMap::InsertAt(Node* h, const char* key, uint32_t length, InsertResult& result) {
    if (!h) {
        auto* n = static_cast<Node*>(MemAlloc(sizeof(Node)));
        if (!n) RaiseAllocationFailed();
        std::memset(n, 0, sizeof *n);
        n->keyLength = length + 1;
        if (n->keyLength <= sizeof n->inlineKey) {
            n->key = n->inlineKey;
            n->keyCapacity = sizeof n->inlineKey;
        } else {
            n->key = static_cast<char*>(MemAlloc(n->keyLength));
            if (!n->key) {
                MemFree(n);
                RaiseAllocationFailed();
            }
            n->keyCapacity = n->keyLength;
        }
        std::memcpy(n->key, key, length);
        n->key[length] = 0;
        n->red = 1;
        ++count_;
        result = {n, false};
        return n;
    }
    int c = CompareNode(key, length, h);
    if (c == 0)
        result = {h, true};
    else if (c < 0)
        h->left = InsertAt(h->left, key, length, result);
    else
        h->right = InsertAt(h->right, key, length, result);
    if (IsRed(h->right) && !IsRed(h->left)) h = RotateLeft(h);
    if (IsRed(h->left) && IsRed(h->left->left)) h = RotateRight(h);
    if (IsRed(h->left) && IsRed(h->right)) FlipColours(h);
    return h;
}

SortedNameMap::InsertResult SortedNameMap::Insert(const char* key) {
    if (!key || !*key) RaiseFatal(kRaiseStringLength);
    InsertResult result{nullptr, false};
    root_ = InsertAt(root_, key, static_cast<uint32_t>(std::strlen(key)), result);
    root_->red = 0;
    return result;
}

Node* SortedNameMap::First() const {
    Node* n = root_;
    while (n && n->left) n = n->left;
    return n;
}

Node* SortedNameMap::Next(const Node* node) const {
    if (!node) return nullptr;
    if (node->right) {
        Node* n = node->right;
        while (n->left) n = n->left;
        return n;
    }
    // No parent links: the successor is the last node left of which the
    // search for this key turned.
    Node* greater = nullptr;
    for (Node* n = root_; n && n != node;) {
        if (CompareNode(node->key, node->keyLength - 1, n) < 0) {
            greater = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return greater;
}

void SortedNameMap::FreeTree(Node* n) {
    if (!n) return;
    FreeTree(n->left);
    FreeTree(n->right);
    if (n->key != n->inlineKey) MemFree(n->key);
    MemFree(n);
    --count_;
}

void SortedNameMap::Destroy() {
    FreeTree(root_);
    root_ = nullptr;
}
