// The 3-D view: the model's glTF export, lit and framed, turned with the mouse; attachment points as
// small markers that name themselves under the pointer.
import QtQuick
import QtQuick3D
import QtQuick3D.AssetUtils
import QtQuick3D.Helpers

Item {
    id: root
    // Set from C++: the export to show, and the attachment points in its space ({name, x, y, z}).
    property url modelSource
    property var points: []
    // What the view has come to: "empty", "ready" or the loader's error.
    property string viewState: "empty"
    // Materials drawn through their light maps in the model shown.
    property int lightMapped: 0
    // The model is scaled to this radius, whatever its own size, so that the camera's clipping
    // planes suit every model.
    readonly property real radius: 100

    View3D {
        id: view
        anchors.fill: parent
        camera: camera
        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Color
            clearColor: "#2b3038"
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
        }

        Node {
            id: origin
            PerspectiveCamera {
                id: camera
                z: root.radius * 2.6
                fieldOfView: 45
            }
        }

        // Key, fill and a touch from below, with some light everywhere, so that no face is black.
        DirectionalLight {
            eulerRotation: Qt.vector3d(-50, 35, 0)
            brightness: 1.0
            ambientColor: Qt.rgba(0.35, 0.35, 0.35, 1)
        }
        DirectionalLight { eulerRotation: Qt.vector3d(-20, 215, 0); brightness: 0.45 }
        DirectionalLight { eulerRotation: Qt.vector3d(70, 0, 0); brightness: 0.2 }

        Node {
            id: content
            property vector3d centre: Qt.vector3d(0, 0, 0)
            property real fit: 1
            scale: Qt.vector3d(fit, fit, fit)
            position: centre.times(-fit)

            RuntimeLoader {
                id: loader
                source: root.modelSource
                // The meshes' bounds come a frame or so after the load, each with its own signal; a
                // second model may load at once, with no change of status to tell. The loader's own
                // bounds are not used: they are computed once, at their first reading, and a reading
                // before the meshes are loaded (as when a second model replaces the first) keeps the
                // meshes' empty bounds, framing the origins of the objects.
                property string watched  // the source whose meshes' signals are connected
                property var framed: null
                onBoundsChanged: Qt.callLater(frame)
                onSourceChanged: {
                    root.lightMapped = 0
                    framed = null
                    Qt.callLater(frame)
                }
                onStatusChanged: {
                    if (status === RuntimeLoader.Error)
                        root.viewState = errorString
                    else if (status === RuntimeLoader.Success)
                        Qt.callLater(frame)
                    else
                        root.viewState = "empty"
                }
                // A light-mapped material (its light map is glTF's occlusion map, which only dims
                // indirect light) is drawn as the game draws it instead.
                function lightMaps(node) {
                    const all = sceneTools.descendants(node)
                    for (let i = 0; i < all.length; ++i) {
                        const child = all[i]
                        if (!(child instanceof Model))
                            continue
                        const list = []
                        let changed = false
                        for (let k = 0; k < child.materials.length; ++k) {
                            const m = child.materials[k]
                            if (m.occlusionMap && m.baseColorMap) {
                                const lit = lightMapped.createObject(child, {
                                    "cullMode": m.cullMode,
                                    "opacity": m.opacity,
                                    "blended": m.alphaMode === PrincipledMaterial.Blend
                                })
                                lit.baseMap.texture = m.baseColorMap
                                lit.lightMap.texture = m.occlusionMap
                                list.push(lit)
                                changed = true
                                ++root.lightMapped
                            } else {
                                list.push(m)
                            }
                        }
                        if (changed)
                            child.materials = list
                    }
                }
                // The extent of the meshes loaded so far, in the loader's space: [minimum, maximum],
                // or null. A mesh not loaded yet has empty bounds at its origin and is left out.
                function extent() {
                    const all = sceneTools.descendants(loader)
                    let lo = null, hi = null
                    for (let i = 0; i < all.length; ++i) {
                        const model = all[i]
                        if (!(model instanceof Model))
                            continue
                        if (watched !== source.toString())
                            model.boundsChanged.connect(() => Qt.callLater(frame))
                        const a = model.bounds.minimum, b = model.bounds.maximum
                        if (a.fuzzyEquals(b, 0))
                            continue
                        for (let k = 0; k < 8; ++k) {
                            const p = model.mapPositionToNode(loader, Qt.vector3d(k & 1 ? b.x : a.x,
                                                                                   k & 2 ? b.y : a.y,
                                                                                   k & 4 ? b.z : a.z))
                            lo = lo ? Qt.vector3d(Math.min(lo.x, p.x), Math.min(lo.y, p.y), Math.min(lo.z, p.z)) : p
                            hi = hi ? Qt.vector3d(Math.max(hi.x, p.x), Math.max(hi.y, p.y), Math.max(hi.z, p.z)) : p
                        }
                    }
                    watched = source.toString()
                    return lo ? [lo, hi] : null
                }
                // Frames the model, each time more of it is loaded (never again for the same extent,
                // so that the view stays where the user turned it).
                function frame() {
                    if (status !== RuntimeLoader.Success)
                        return
                    const box = extent()
                    if (!box || !(box[1].minus(box[0]).length() > 0))
                        return
                    const lo = box[0], hi = box[1]
                    if (framed && framed[0].fuzzyEquals(lo, 0) && framed[1].fuzzyEquals(hi, 0))
                        return
                    framed = box
                    const size = hi.minus(lo).length()
                    lightMaps(loader)
                    content.centre = lo.plus(hi).times(0.5)
                    content.fit = 2 * root.radius / size
                    origin.eulerRotation = Qt.vector3d(-30, 30, 0)
                    camera.z = root.radius * 2.6
                    root.viewState = "ready"
                }
            }

            Component {
                id: lightMapped
                CustomMaterial {
                    property bool blended: false
                    property real opacity: 1
                    property TextureInput baseMap: TextureInput {}
                    property TextureInput lightMap: TextureInput {}
                    shadingMode: CustomMaterial.Unshaded
                    sourceBlend: blended ? CustomMaterial.SrcAlpha : CustomMaterial.NoBlend
                    destinationBlend: blended ? CustomMaterial.OneMinusSrcAlpha : CustomMaterial.NoBlend
                    vertexShader: "light_mapped.vert"
                    fragmentShader: "light_mapped.frag"
                }
            }

            Repeater3D {
                id: markers
                model: root.points
                delegate: Model {
                    required property var modelData
                    property string pointName: modelData.name
                    source: "#Sphere"
                    pickable: true
                    position: Qt.vector3d(modelData.x, modelData.y, modelData.z)
                    // About two hundredths of the model's size on screen, whatever its scale.
                    scale: Qt.vector3d(1, 1, 1).times(0.04 * root.radius / 100 / content.fit)
                    materials: PrincipledMaterial {
                        baseColor: "#ffc83d"
                        lighting: PrincipledMaterial.NoLighting
                    }
                }
            }
        }
    }

    // Where marker i shows in the view, for tests and tooltips.
    function pointOnScreen(i) {
        const marker = markers.objectAt(i)
        return marker ? view.mapFrom3DScene(marker.scenePosition) : Qt.vector3d(-1, -1, -1)
    }

    OrbitCameraController {
        anchors.fill: parent
        origin: origin
        camera: camera
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onPositionChanged: (mouse) => {
            const hit = view.pick(mouse.x, mouse.y).objectHit
            if (hit && hit.pointName !== undefined) {
                tip.text = hit.pointName
                tipBox.x = Math.min(mouse.x + 14, root.width - tipBox.width - 2)
                tipBox.y = Math.max(mouse.y - tipBox.height - 6, 2)
                tipBox.visible = true
            } else {
                tipBox.visible = false
            }
        }
        onExited: tipBox.visible = false
    }

    Rectangle {
        id: tipBox
        objectName: "pointTip"
        visible: false
        color: "#f0202020"
        radius: 3
        width: tip.implicitWidth + 10
        height: tip.implicitHeight + 6
        Text {
            id: tip
            objectName: "pointName"
            anchors.centerIn: parent
            color: "white"
        }
    }
}
