/*
 * Builds and tears down the source tree. Nodes and found files sit in doubly linked lists with
 * first and last pointers: appends link at the tail in constant time, and frees detach a whole
 * list before deleting it.
 */
#include "engine/device_node.h"

const std::string& found_file::no_text()
{
    // A function-local static, so every accessor of a find without texts can return a reference to
    // one empty string.
    static const std::string empty;
    return empty;
}

device_node* device_node_new(device_node* parent, const std::string& name)
{
    auto* node = new device_node;
    node->name = name;
    if (parent)
        append_child(parent, node);
    return node;
}

void append_child(device_node* parent, device_node* child)
{
    child->parent = parent;
    // The child's own links are set before the parent's list points to it.
    child->prev = parent->last_child;
    child->next = nullptr;
    if (parent->last_child)
        parent->last_child->next = child;
    else
        parent->first_child = child;
    parent->last_child = child;
}

void append_found_file(device_node* folder, found_file* file)
{
    file->parent = folder;
    file->prev = folder->last_file;
    file->next = nullptr;
    if (folder->last_file)
        folder->last_file->next = file;
    else
        folder->first_file = file;
    folder->last_file = file;
}

void free_found_files(device_node* folder)
{
    found_file* file = folder->first_file;
    // The folder's list is emptied before any file is deleted, so it never points at freed files.
    folder->first_file = folder->last_file = nullptr;
    while (file) {
        found_file* next = file->next;
        delete file;
        file = next;
    }
}

void free_children(device_node* node)
{
    device_node* child = node->first_child;
    node->first_child = node->last_child = nullptr;
    while (child) {
        device_node* next = child->next;
        // Depth-first: a child's subtree and files go before the child itself.
        free_children(child);
        delete child;
        child = next;
    }
    free_found_files(node);
}
