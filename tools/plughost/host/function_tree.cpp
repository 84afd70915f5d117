/*
 * Builds the nested text of a plug-in's function descriptions. Each readable description is split
 * at `|`, and its parts walk down a tree of Nodes from the root, creating each child the first
 * time its name appears. The node of the last part takes the description's index in the list.
 * Render then writes each node recursively as its name, its index if it has one, and its children
 * in parentheses. The plain-string overload only converts to the optional form.
 */
#include "tools/plughost/host/function_tree.h"

#include <memory>

namespace plughost {
namespace {

struct Node {
  std::string name;
  std::optional<std::size_t> index;  // where a description ends here
  // Children are held by unique_ptr, so a Node reference returned by Child stays valid while more
  // children are pushed into the same vector.
  std::vector<std::unique_ptr<Node>> children;

  // A linear search returns the first child with that name and appends a new one otherwise, so
  // children keep the order their names first came in.
  Node& Child(const std::string& childName) {
    for (const auto& child : children) {
      if (child->name == childName) return *child;
    }
    children.push_back(std::make_unique<Node>());
    children.back()->name = childName;
    return *children.back();
  }
};

std::string Render(const Node& node) {
  std::string text = node.name;
  // A node can have both an index and children: "Play" then "Play|Start" renders as "Play 0 (Start
  // 1)".
  if (node.index) text += " " + std::to_string(*node.index);
  if (node.children.empty()) return text;
  text += " (";
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    text += (i > 0 ? ", " : "") + Render(*node.children[i]);
  }
  return text + ")";
}

}  // namespace

std::string FunctionTree(const std::vector<std::string>& descriptions) {
  return FunctionTree(
      std::vector<std::optional<std::string>>(descriptions.begin(), descriptions.end()));
}

std::string FunctionTree(const std::vector<std::optional<std::string>>& descriptions) {
  Node root;
  for (std::size_t index = 0; index < descriptions.size(); ++index) {
    // An unread description is skipped but still uses up its index, so {"Play|Start", none,
    // "Quit"} gives "Play (Start 0), Quit 2".
    if (!descriptions[index]) continue;
    Node* parent = &root;
    const std::string& description = *descriptions[index];
    std::size_t start = 0;
    for (std::size_t bar = 0; (bar = description.find('|', start)) != std::string::npos;) {
      parent = &parent->Child(description.substr(start, bar - start));
      start = bar + 1;
    }
    Node* node = &parent->Child(description.substr(start));
    // The same description twice is two functions, both listed.
    if (node->index) {
      parent->children.push_back(std::make_unique<Node>());
      node = parent->children.back().get();
      node->name = description.substr(start);
    }
    node->index = index;
  }
  std::string text;
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    text += (i > 0 ? ", " : "") + Render(*root.children[i]);
  }
  return text;
}

}  // namespace plughost
