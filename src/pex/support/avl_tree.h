// Insertion into an AVL tree of intrusive nodes ordered by a comparison of
// two nodes (negative: left). A node has `left`, `right` and `height`
// members; a leaf has height 1.
#pragma once

#include <algorithm>
#include <cstdint>

namespace avl_detail {

template <class Node>
int32_t Height(const Node* n) {
    return n ? n->height : 0;
}

template <class Node>
void Renew(Node* n) {
    n->height = std::max(Height(n->left), Height(n->right)) + 1;
}

template <class Node>
Node* RotateRight(Node* n) {
    Node* l = n->left;
    n->left = l->right;
    l->right = n;
    Renew(n);
    Renew(l);
    return l;
}

template <class Node>
Node* RotateLeft(Node* n) {
    Node* r = n->right;
    n->right = r->left;
    r->left = n;
    Renew(n);
    Renew(r);
    return r;
}

template <class Node>
Node* Rebalance(Node* n) {
    Renew(n);
    int32_t balance = Height(n->left) - Height(n->right);
    if (balance > 1) {
        if (Height(n->left->left) < Height(n->left->right)) n->left = RotateLeft(n->left);
        return RotateRight(n);
    }
    if (balance < -1) {
        if (Height(n->right->right) < Height(n->right->left)) n->right = RotateRight(n->right);
        return RotateLeft(n);
    }
    return n;
}

}  // namespace avl_detail

// False (and the tree unchanged) when a node with an equal key is there.
template <class Node, class Compare>
bool AvlInsert(Node*& link, Node* node, Compare compare) {
    if (!link) {
        node->left = node->right = nullptr;
        node->height = 1;
        link = node;
        return true;
    }
    int c = compare(node, link);
    if (c == 0) return false;
    bool inserted = c < 0 ? AvlInsert(link->left, node, compare) : AvlInsert(link->right, node, compare);
    if (inserted) link = avl_detail::Rebalance(link);
    return inserted;
}
