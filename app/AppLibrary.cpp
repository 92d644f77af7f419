// Anchor of the application library; the start-up sequence lands here.
