/*
 * Reopens the source of a saved scan before use. It reads the session file, resolves the saved
 * path with choose_source, and, when the node found lies elsewhere on its drive, looks among that
 * drive's other children for one with the saved start and size. It then requires a read handle and
 * an identical fingerprint. chosen->node is replaced by the matched node only when every check
 * passes.
 */
#include "cli/session.h"

#include "bridge/bridge.h"

bool open_session_source(const std::string& session_file, chosen_source* chosen, scan_session* session,
                         std::string* error)
{
    if (!read_session(session_file, session, error))
        return false;
    if (!choose_source(session->source.path, chosen, error)) {
        *error = "the source of " + session_file + " is not there: " + *error;
        return false;
    }
    device_node* node = chosen->node;
    // A partition is known by where it lies on its drive, not by its device name.
    if (node->start_offset != session->source.start && node->parent) {
        // When several siblings match start and size, the last one wins. When none matches, the
        // node from choose_source stays and is checked as it is.
        for (device_node* other = node->parent->first_child; other; other = other->next) {
            if (other->start_offset == session->source.start && other->size == session->source.size)
                node = other;
        }
    }
    if (node->scan_handle == no_handle) {
        *error = unreadable_source_text(session->source.path, node->open_error);
        return false;
    }
    const std::string difference = source_difference(session->source, fingerprint_of(node));
    if (!difference.empty()) {
        *error = session->source.path + " is not the source " + session_file + " was saved of: " + difference +
                 ". Its finds would be copied from the wrong bytes";
        return false;
    }
    chosen->node = node;
    return true;
}
