// Global operator new/delete replacement; filled in by the pooled allocator.
