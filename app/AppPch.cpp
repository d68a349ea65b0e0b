// The translation unit that builds the application's precompiled Qt headers.
