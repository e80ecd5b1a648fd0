int main() { return 0; }  // Placeholder until the compiler driver lands.
