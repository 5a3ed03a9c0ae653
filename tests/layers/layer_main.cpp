// The program of a layer linked alone: it calls nothing, so every symbol
// the layer's objects use must come from the layer or the ones below it.
int main() { return 0; }
