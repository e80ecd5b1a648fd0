int main() { return 0; }  // Placeholder until the entry point lands.
