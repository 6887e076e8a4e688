// A planet's render instance culls by a sphere half again the model's
// radius: where a plain instance of the same model is already culled at the
// edge of the view, the planet (and so its corona) is still drawn.
#include <gtest/gtest.h>

#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "terrain/PlanetInstance.h"

TEST(PlanetInstance, TheCullingSphereIsHalfAgainTheModelsRadius) {
    auto* model = new Quarn3D_Database("PlanetCulling", 1.0f);
    model->AddRef();
    model->m_sphere.centre = Vector3Zero;
    model->m_sphere.radius = 700.0f;
    Quarn3D_Camera camera(nullptr, nullptr, "PlanetCullingCamera");
    camera.SetViewport(Rect2f{0.0f, 0.0f, 512.0f, 384.0f});
    camera.SetFarPlane(100000.0f);
    camera.SetTransform(Matrix34Identity);
    camera.UpdateProjection();
    Quarn3D_Instance plain;
    PlanetInstance planet;
    model->AddRef();
    plain.SetDatabase(model);
    model->AddRef();
    planet.SetDatabase(model);
    // Sideways until the plain instance drops out of the view.
    float x = 0.0f;
    for (; x < 20000.0f; x += 25.0f) {
        Matrix34 at = Matrix34Identity;
        at.SetRow(3, Vector3(x, 0.0f, 3000.0f));
        plain.SetTransform(at);
        planet.SetTransform(at);
        if (!plain.IsVisible(&camera)) break;
        EXPECT_TRUE(planet.IsVisible(&camera)) << x;
    }
    ASSERT_LT(x, 20000.0f);
    EXPECT_TRUE(planet.IsVisible(&camera)) << x;
    // Far enough out the planet goes too.
    Matrix34 away = Matrix34Identity;
    away.SetRow(3, Vector3(x + 2000.0f, 0.0f, 3000.0f));
    planet.SetTransform(away);
    EXPECT_FALSE(planet.IsVisible(&camera));
    plain.SetDatabase(nullptr);
    planet.SetDatabase(nullptr);
    model->Release();
}
