#pragma once
// A game object that simulates nothing and its class, for the benchmarks
// that fill the world with many of them.
#include "object/GameObject.h"
#include "object/GameObjectClass.h"

class BenchObject : public GameObject {
public:
    explicit BenchObject(GameObjectClass& c) : GameObject(c, false) {}
    void Simulate(float) override {}
    void SimulateResourcesAndEffects(float) override {}
};

class BenchClass : public GameObjectClass {
public:
    ObjectClass* DeriveFromOdf(ParameterDB&) override { return nullptr; }
    const char* GetClassLabel() const override { return "benchobj"; }
    GameObject* NewObject(bool) override { return NewPooledObject<BenchObject>(*this); }
};
