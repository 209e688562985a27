// The target that owns the tree's precompiled header needs one file of its own to compile.
