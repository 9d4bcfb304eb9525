/*
 * Hands the process arguments to the application entry and returns its exit status.
 */
#include "app/entry.hpp"

int main(int argc, char** argv) { return velmora::entry::main_entry(argc, argv); }
