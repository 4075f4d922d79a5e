<?php

use Illuminate\Database\Migrations\Migration;
use Illuminate\Database\Schema\Blueprint;
use Illuminate\Support\Facades\Schema;

return new class extends Migration {
    public function up(): void
    {
        Schema::create('qv_queue_deliveries', function (Blueprint $table) {
            $table->id();
            $table->string('article_ref', 100)->unique();
            $table->string('dedupe_value', 191)->nullable();
            $table->string('post_id', 64)->nullable();
            $table->timestamp('delivered_at')->nullable();
            $table->timestamps();
        });
    }

    public function down(): void
    {
        Schema::dropIfExists('qv_queue_deliveries');
    }
};
